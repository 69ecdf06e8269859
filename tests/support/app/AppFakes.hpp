/*
 * Each class implements one controller-facing interface and appends "component.method(args)" text
 * to a CallLog shared with the other classes, so a single vector shows the interleaved order of
 * calls. Public fields work in both directions. Flags a test sets decide what the getters return,
 * and vectors or stored callbacks keep what the controller sent or registered. Asynchronous
 * requests (pairing, access probes, camera start, artwork) are never answered by these classes.
 * Their completions are kept, and the test calls them when it chooses. Delegates are held as
 * weak_ptr, so a report through one does nothing once its owner is gone.
 */
#pragma once
// Recording stand-ins for everything the main controller drives, writing to one shared call log so
// that a test can check the order of calls across them. Each fake also lets a test set what the
// controller reads back (cable state, overlay visibility, ...).
#include "Quorvellan/app/DesktopBrowser.hpp"
#include "Quorvellan/app/ModeOperations.hpp"
#include "tests/support/app/LabelDashboardPages.hpp"
#include "Quorvellan/session/CompanionClientDelegate.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qvtest {

using CallLog = std::shared_ptr<std::vector<std::string>>;
// Give the same pointer to every recording object in a test so all entries land in one vector in
// call order. Each object keeps its own shared_ptr copy, so the log lives as long as any of them
// does.
inline CallLog makeCallLog() { return std::make_shared<std::vector<std::string>>(); }

// The getters return the url, token and fingerprint given at construction until update or
// setCertificateSha256 replaces them. Every call is logged, and the input calls also keep their
// arguments in the public vectors.
class RecordingSessionClient final : public quorvellan::SessionClient {
public:
    RecordingSessionClient(CallLog log, platform::Url url, std::optional<std::string> token)
        : log_(std::move(log)), url_(std::move(url)), token_(std::move(token)) {}

    // Read back through isCableConnected and isWebSocketUp. Nothing in this class changes these
    // two flags, so a test sets them before the controller looks.
    bool cableConnected = false;
    bool webSocketUp = false;
    // Returned by every sendDisplayControl call; set it to false to drive the controller's refusal
    // path.
    bool displayControlAccepted = true;
    // Set by setDelegate and locked by the report helpers below; the client does not keep the
    // delegate alive.
    std::weak_ptr<quorvellan::CompanionClientDelegate> delegate;
    // The arguments of the input calls, for tests that check values.
    struct Delta { double dx, dy, dt; };
    // moves and scrolls grow by one Delta per call, in call order.
    std::vector<Delta> moves, scrolls;
    // Runs parallel to scrolls: index i of both belongs to the same trackpadScroll call.
    std::vector<std::optional<bool>> scrollNatural;
    // keyChords holds the key followed by each modifier joined with "+" (key "a" with modifiers
    // {"x","y"} gives "a+x+y"). keyEvents holds strings such as "a down repeat" or "a up".
    std::vector<std::string> sentTypes, clipboardSyncs, systemGestures, keyEvents, keyChords, texts;
    // active is stored as 1.0 or 0.0 and fingers is converted to double, so one vector of doubles
    // holds all four values.
    std::vector<std::vector<double>> contacts; // active, fingers, vx, vy
    std::vector<bool> gamepadModes;
    std::vector<std::vector<std::string>> gamepadButtons;

    // The comma expression stores the delegate first, then logs the call.
    void setDelegate(std::weak_ptr<quorvellan::CompanionClientDelegate> d) override { delegate = d, rec("client.setDelegate"); }

    // Reports through the delegate as the real client does (nothing without one).
    void reportStatus(std::string_view status) {
        // The weak delegate is locked on each report. With no live delegate the status is silently
        // dropped, and the client passes itself as the sender.
        if (auto d = delegate.lock()) d->companionClientDidChangeStatus(*this, status);
    }
    void reportState(const quorvellan::QuorvellanState& state) {
        if (auto d = delegate.lock()) d->companionClientDidUpdateState(*this, state);
    }
    void reportUsbPairing(std::string_view token, std::string_view id, std::string_view name) {
        if (auto d = delegate.lock()) d->companionClientDidPairUsb(*this, token, id, name);
    }
    const platform::Url& serverUrl() const override { return url_; }
    const std::optional<std::string>& token() const override { return token_; }
    const std::optional<std::string>& certificateSha256() const override { return fingerprint_; }
    // Replaces all three values together, so passing nullopt as the fingerprint clears one set
    // earlier through setCertificateSha256.
    void update(platform::Url u, std::optional<std::string> t, std::optional<std::string> f) override {
        url_ = std::move(u), token_ = std::move(t), fingerprint_ = std::move(f), rec("client.update");
    }
    // Neither an override nor logged: a test uses it to seed the fingerprint without adding an
    // entry to the call log.
    void setCertificateSha256(std::optional<std::string> f) { fingerprint_ = std::move(f); }
    void connect() override { rec("client.connect"); }
    // The flag is part of the entry, for example "client.ensureConnected(true)", so tests can tell
    // the two kinds of request apart.
    void ensureConnected(bool immediately) override { rec(std::string("client.ensureConnected(") + (immediately ? "true" : "false") + ")"); }
    void disconnect() override { rec("client.disconnect"); }
    bool isCableConnected() const override { return cableConnected; }
    bool isWebSocketUp() const override { return webSocketUp; }
    void refreshCableLink() override { rec("client.refreshCableLink"); }
    // Starts false. setConnectionsHeld both stores and logs the value, and connectionsHeld returns
    // the last value the controller set.
    bool held = false;
    void setConnectionsHeld(bool h) override {
        held = h, rec(std::string("client.setConnectionsHeld(") + (h ? "true" : "false") + ")");
    }
    bool connectionsHeld() const override { return held; }
    // Always reports success and keeps nothing of the packet.
    bool sendMediaPacket(const quorvellan::MediaPacket&) override { rec("client.sendMediaPacket"); return true; }
    // The off-main media road, when a test gives one (none by default: media hops to main).
    std::shared_ptr<quorvellan::MediaSender> sender;
    // Returns null unless the test fills sender.
    std::shared_ptr<quorvellan::MediaSender> mediaSender() override { return sender; }
    // Only a string "type" is collected. A message with no type, or with a type that is not a
    // string, is still logged as client.send but adds nothing to sentTypes, so sentTypes can be
    // shorter than the count of send entries.
    void send(const boost::json::object& m) override {
        if (auto t = m.if_contains("type"); t && t->is_string()) sentTypes.emplace_back(t->as_string());
        rec("client.send");
    }
    // Artwork answers come from the test: at once (inside the call) or later, through this hook.
    std::function<void(const std::string&, ArtworkCompletion)> onLoadArtwork;
    // The entry is logged before the hook runs, so if the hook completes inline, the calls that
    // completion triggers appear after it. With no hook, the completion is dropped and never
    // called.
    void loadArtwork(const std::string& id, ArtworkCompletion completion) override {
        rec("client.loadArtwork(" + id + ")");
        if (onLoadArtwork) onLoadArtwork(id, std::move(completion));
    }
    // Always false, whatever setClipboardSharingEnabled was given.
    bool clipboardSharingEnabled() const override { return false; }
    // Where the real client keeps the flag (the preferences store), when the test gives one.
    std::function<void(bool)> onSetClipboardSharingEnabled;
    // Logs first, then forwards the flag to the test's hook when one is set.
    void setClipboardSharingEnabled(bool on) override {
        rec("client.setClipboardSharingEnabled");
        if (onSetClipboardSharingEnabled) onSetClipboardSharingEnabled(on);
    }
    void syncClipboard(std::string_view t) override { clipboardSyncs.emplace_back(t), rec("client.syncClipboard"); }
    // Each call overwrites the previous candidates, pin and completion, so only the latest pairing
    // can be answered. The unnamed string argument is ignored.
    void pairEffortlessly(std::optional<std::vector<platform::Url>> candidates, std::optional<std::string> pin, std::string,
                          std::function<void(quorvellan::PairingResult)> completion) override {
        pairCandidates = std::move(candidates), pairPin = std::move(pin), pairCompletion = std::move(completion);
        rec("client.pairEffortlessly");
    }
    // Each probe waits for the test to answer it.
    struct Probe {
        platform::Url url;
        std::optional<std::string> fingerprint;
        std::function<void(bool)> completion;
    };
    // Probes accumulate in call order and are never removed by this class. A test answers one by
    // calling its completion.
    std::vector<Probe> probes;
    void probeAccess(const platform::Url& u, const std::optional<std::string>& f, std::function<void(bool)> c) override {
        probes.push_back({u, f, std::move(c)}), rec("client.probeAccess(" + u.string() + ")");
    }
    // The last pairing, for the test to answer.
    std::optional<std::vector<platform::Url>> pairCandidates;
    std::optional<std::string> pairPin;
    std::function<void(quorvellan::PairingResult)> pairCompletion;
    // Each input call pushes its arguments before logging, so the vectors and the log agree in
    // order.
    void trackpadMove(double dx, double dy, double dt) override { moves.push_back({dx, dy, dt}), rec("client.trackpadMove"); }
    void trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural) override {
        scrolls.push_back({dx, dy, dt}), scrollNatural.push_back(natural), rec("client.trackpadScroll");
    }
    void trackpadContact(bool active, std::int64_t fingers, double vx, double vy) override {
        contacts.push_back({active ? 1.0 : 0.0, double(fingers), vx, vy}), rec("client.trackpadContact");
    }
    // The click and button arguments are discarded; only the log entry remains.
    void trackpadClick(const std::string&) override { rec("client.trackpadClick"); }
    void trackpadButton(const std::string&, bool) override { rec("client.trackpadButton"); }
    void trackpadSystemGesture(const std::string& g) override { systemGestures.push_back(g), rec("client.trackpadSystemGesture"); }
    void trackpadMode(bool active) override { rec(std::string("client.trackpadMode(") + (active ? "true" : "false") + ")"); }
    void keyboardKey(const std::string& k, const std::vector<std::string>& mods) override {
        std::string chord = k;
        for (auto& m : mods) chord += "+" + m;
        keyChords.push_back(chord), rec("client.keyboardKey");
    }
    void keyboardKeyEvent(const std::string& k, bool down, bool rep) override {
        keyEvents.push_back(k + (down ? " down" : " up") + (rep ? " repeat" : "")), rec("client.keyboardKeyEvent");
    }
    void keyboardText(std::string_view t) override { texts.emplace_back(t), rec("client.keyboardText"); }
    void resetKeyboard() override { rec("client.resetKeyboard"); }
    void gamepadMode(bool a) override { gamepadModes.push_back(a), rec("client.gamepadMode"); }
    // Only the button names are kept; the six numeric values are discarded.
    void gamepadState(const std::vector<std::string>& b, double, double, double, double, double, double) override {
        gamepadButtons.push_back(b);
        rec("client.gamepadState");
    }
    // The capture is summarized as "none" when absent, "error:<text>" when it holds a string
    // "error", and "capture" otherwise. For example, true, "front" and {"error":"x"} log
    // "client.sendCameraStatus(true,front,error:x)". A non-string error counts as "capture".
    void sendCameraStatus(bool active, const std::string& position, const std::optional<boost::json::object>& capture) override {
        std::string what = capture ? "capture" : "none";
        if (capture && capture->contains("error") && capture->at("error").is_string())
            what = "error:" + std::string(capture->at("error").as_string());
        rec(std::string("client.sendCameraStatus(") + (active ? "true" : "false") + "," + position + "," + what + ")");
    }
    void requestCameraAudio(bool, bool) override { rec("client.requestCameraAudio"); }
    void sendCameraAudioStatus(std::uint32_t, bool, bool, const std::optional<std::string>&) override {
        rec("client.sendCameraAudioStatus");
    }
    void sendTouchInput(const std::string&, const std::vector<quorvellan::NormalizedTouchPoint>&, std::optional<double>,
                        std::optional<double>, const std::optional<std::string>&, std::uint64_t) override {
        rec("client.sendTouchInput");
    }
    // Logs the action before returning the test-controlled answer, so a refused request still
    // appears in the log.
    bool sendDisplayControl(const std::string& action, const std::optional<quorvellan::NativeDisplayDescriptor>&) override {
        rec("client.sendDisplayControl(" + action + ")");
        return displayControlAccepted;
    }
    void sendMediaControl(const std::string& c) override { rec("client.sendMediaControl(" + c + ")"); }
    void selectDeckPage(const std::string& id) override { rec("client.selectDeckPage(" + id + ")"); }
    void invokeButton(const std::string& id) override { rec("client.invokeButton(" + id + ")"); }

private:
    // Every log entry of this class goes through here. The comma expressions elsewhere update the
    // public state before calling it.
    void rec(std::string s) { log_->push_back(std::move(s)); }
    CallLog log_;
    platform::Url url_;
    std::optional<std::string> token_;
    std::optional<std::string> fingerprint_;
};

// The callback the controller registers is kept in onChange so a test can invoke it directly.
class RecordingBrowser final : public quorvellan::DesktopBrowser {
public:
    explicit RecordingBrowser(CallLog log) : log_(std::move(log)) {}
    OnChange onChange;
    void setOnChange(OnChange f) override { onChange = std::move(f), log_->push_back("browser.setOnChange"); }
    void start() override { log_->push_back("browser.start"); }
    void stop() override { log_->push_back("browser.stop"); }

private:
    CallLog log_;
};

// Builds label pages (so the layout has its constraints) and records every render.
class RecordingDashboard final : public quorvellan::DashboardPages {
public:
    // attach, pageView, renderState and updateClock forward to a LabelDashboardPages before
    // logging; the other render calls are only logged.
    explicit RecordingDashboard(CallLog log) : log_(std::move(log)) {}
    int deckGridInvalidations = 0;
    std::vector<quorvellan::FittedLabelStyle> trackStyles, artistStyles;

    void attach(quorvellan::DashboardHost& host) override { inner_.attach(host), rec("dashboard.attach"); }
    // The inner pages build the view first and fill the constraints. For the music page the two
    // label-style hooks are then replaced by lambdas that collect styles, and for the deck page
    // the grid hook is replaced by a counter. The lambdas capture this, so the dashboard must
    // outlive any use of those constraints.
    platform::ViewPtr pageView(quorvellan::DashboardPage page, quorvellan::MainScreenConstraints& c) override {
        auto v = inner_.pageView(page, c);
        if (page == quorvellan::DashboardPage::music) {
            c.styleTrackLabel = [this](const quorvellan::FittedLabelStyle& s) { trackStyles.push_back(s); };
            c.styleArtistLabel = [this](const quorvellan::FittedLabelStyle& s) { artistStyles.push_back(s); };
        }
        if (page == quorvellan::DashboardPage::deck) c.invalidateDeckGridLayout = [this] { ++deckGridInvalidations; };
        return v;
    }
    void installLyricsOverlay(platform::View&) override { rec("dashboard.installLyricsOverlay"); }
    void renderState(const quorvellan::QuorvellanState& s) override { inner_.renderState(s), rec("dashboard.renderState"); }
    void renderMusic(const quorvellan::MusicState&) override { rec("dashboard.renderMusic"); }
    void renderSystem(const quorvellan::SystemState&) override { rec("dashboard.renderSystem"); }
    void renderPreferences() override { rec("dashboard.renderPreferences"); }
    void updateClock() override { inner_.updateClock(), rec("dashboard.updateClock"); }
    void updatePlaybackProgressFrame() override { rec("dashboard.updatePlaybackProgressFrame"); }
    // The flag is part of the entry, giving "dashboard.resetArtworkLoading(true)" or "(false)".
    void resetArtworkLoading(bool clearImage) override {
        rec(std::string("dashboard.resetArtworkLoading(") + (clearImage ? "true" : "false") + ")");
    }
    void invalidateDeckRender() override { rec("dashboard.invalidateDeckRender"); }
    void resetPlaybackClock() override { rec("dashboard.resetPlaybackClock"); }
    void hideLyricsNow() override { rec("dashboard.hideLyricsNow"); }
    // Keeps a copy of the last image shown, replacing any earlier one.
    void showArtwork(const platform::Image& image) override {
        shownArtwork = image, rec("dashboard.showArtwork");
    }
    std::optional<platform::Image> shownArtwork;
    // Gives a test direct access to the wrapped pages, to inspect what they built or rendered.
    LabelDashboardPages& inner() { return inner_; }

private:
    void rec(std::string s) { log_->push_back(std::move(s)); }
    CallLog log_;
    LabelDashboardPages inner_;
};

class RecordingTrackpadOverlay final : public quorvellan::TrackpadOverlaySurface {
public:
    // The view is made once here, so view() returns the same pointer on every call.
    explicit RecordingTrackpadOverlay(CallLog log) : log_(std::move(log)), view_(platform::View::make()) {}
    bool controllerMode = false;
    platform::ViewPtr view() override { return view_; }
    // Returned by inputSpeedIndex; starts at 1 and is changed only by the test.
    int speedIndex = 1;
    bool isControllerMode() const override { return controllerMode; }
    int inputSpeedIndex() const override { return speedIndex; }
    void updateDesktopPlatform(const std::string& p) override { log_->push_back("trackpad.updateDesktopPlatform(" + p + ")"); }
    // An absent name is logged as "nil": no name and connected false give
    // "trackpad.setComputer(nil,false)".
    void setComputer(const std::optional<std::string>& name, bool connected) override {
        log_->push_back("trackpad.setComputer(" + name.value_or("nil") + "," + (connected ? "true" : "false") + ")");
    }
    std::weak_ptr<quorvellan::TrackpadOverlayViewDelegate> delegate;
    bool relaysDeckText = false;
    bool naturalScrolling = true;
    void setDelegate(std::weak_ptr<quorvellan::TrackpadOverlayViewDelegate> d) override {
        delegate = std::move(d), log_->push_back("trackpad.setDelegate");
    }
    // The mode is logged as its integer value, so an expected entry must use
    // std::to_string(int(mode)).
    void beginPresentation(const std::string& platform, const std::optional<std::string>& name, bool canSwitch,
                           quorvellan::TrackpadInputMode mode) override {
        log_->push_back("trackpad.beginPresentation(" + platform + "," + name.value_or("nil") + "," +
                        (canSwitch ? "true" : "false") + "," + std::to_string(int(mode)) + ")");
    }
    void endPresentation() override { log_->push_back("trackpad.endPresentation"); }
    void reset() override { log_->push_back("trackpad.reset"); }
    void finishInputModeTransition() override { log_->push_back("trackpad.finishInputModeTransition"); }
    // The stored flag lets a test check the current relay state as well as the logged call.
    void setRelaysDeckText(bool relays) override {
        relaysDeckText = relays, log_->push_back(std::string("trackpad.setRelaysDeckText(") + (relays ? "true" : "false") + ")");
    }
    bool naturalScrollingEnabled() const override { return naturalScrolling; }

private:
    CallLog log_;
    platform::ViewPtr view_;
};

// placeholder starts true and only revealStream sets it false, so isShowingPlaceholder changes
// once unless the test resets it. formatDescription is left entirely to the test.
class RecordingSecondScreen final : public quorvellan::SecondScreenSurface {
public:
    explicit RecordingSecondScreen(CallLog log) : log_(std::move(log)), view_(platform::View::make()) {}
    bool formatDescription = false;
    bool placeholder = true;
    // Returned by configuredDesktopPlatform until setConfiguredDesktopPlatform stores a new value.
    std::string platformName = "macos";
    platform::ViewPtr view() override { return view_; }
    std::string configuredDesktopPlatform() const override { return platformName; }
    void setConfiguredDesktopPlatform(const std::string& p) override {
        platformName = p, log_->push_back("second.setConfiguredDesktopPlatform(" + p + ")");
    }
    void updateConnectionState(bool active, const std::optional<std::string>& message) override {
        log_->push_back(std::string("second.updateConnectionState(") + (active ? "true" : "false") + "," +
                        message.value_or("nil") + ")");
    }
    void handleVideoPacket(const quorvellan::MediaPacket&) override { log_->push_back("second.handleVideoPacket"); }
    bool hasFormatDescription() const override { return formatDescription; }
    bool isShowingPlaceholder() const override { return placeholder; }
    void revealStream() override { placeholder = false, log_->push_back("second.revealStream"); }
    void updatePresentation(const quorvellan::NativeDisplayDescriptor&) override { log_->push_back("second.updatePresentation"); }
    // Builds a descriptor from the given size. It passes twice the width and height, 2.0 and 60,
    // then the width and height themselves, and an orientation. For example, 800x600 gives 1600,
    // 1200, 2.0, 60, 800, 600, "landscape". A square size also counts as landscape, and fractional
    // sizes are truncated by the integer cast.
    quorvellan::NativeDisplayDescriptor currentNativeDisplayDescriptor(platform::Size size) const override {
        const auto w = std::int64_t(size.width), h = std::int64_t(size.height);
        return quorvellan::NativeDisplayDescriptor(w * 2, h * 2, 2.0, 60, w, h, w >= h ? "landscape" : "portrait", std::nullopt);
    }
    int touchModeIndex = 0;
    std::function<void(const quorvellan::TouchInputMessage&)> onTouchInput;
    void beginPresentation() override { log_->push_back("second.beginPresentation"); }
    void endPresentation() override { log_->push_back("second.endPresentation"); }
    int currentTouchModeIndex() const override { return touchModeIndex; }
    void showFloatingMenu() override { log_->push_back("second.showFloatingMenu"); }
    void setOnTouchInput(std::function<void(const quorvellan::TouchInputMessage&)> f) override { onTouchInput = std::move(f); }
    // No link-thread intake: every video packet reaches the fake through the controller, where the
    // log sees it.
    int videoIntakeAsked = 0;
    // Counts the request, then returns null through the comma expression, so a test can check that
    // the controller asked.
    std::shared_ptr<quorvellan::MediaIntake> videoIntake() override { return ++videoIntakeAsked, nullptr; }
    std::function<void()> onStreamDecodable;
    void setOnStreamDecodable(std::function<void()> f) override { onStreamDecodable = std::move(f); }
    std::weak_ptr<quorvellan::SecondScreenOverlayViewDelegate> delegate;
    void setDelegate(std::weak_ptr<quorvellan::SecondScreenOverlayViewDelegate> d) override {
        delegate = std::move(d), log_->push_back("second.setDelegate");
    }

private:
    CallLog log_;
    platform::ViewPtr view_;
};

class RecordingCamera final : public quorvellan::CameraSurface {
public:
    explicit RecordingCamera(CallLog log) : log_(std::move(log)), view_(platform::View::make()) {}
    bool audioSupported = true;
    std::optional<bool> audioAvailable;
    std::vector<quorvellan::CameraSettings> applied;
    platform::ViewPtr view() override { return view_; }
    // A fixed one-key object, the same on every call.
    boost::json::object captureSettings() const override { return {{"position", "back"}}; }
    bool desktopAudioSupported() const override { return audioSupported; }
    void setDesktopAudioSupported(bool s) override {
        audioSupported = s, log_->push_back(std::string("camera.setDesktopAudioSupported(") + (s ? "true" : "false") + ")");
    }
    // Not logged. Until it is called, desktopAudioAvailable returns false.
    void setDesktopAudioAvailable(bool a) override { audioAvailable = a; }
    void updateAudioStatus(bool, bool, const std::optional<std::string>& error) override {
        log_->push_back("camera.updateAudioStatus(" + error.value_or("nil") + ")");
    }
    void configureAudio(std::uint32_t id, bool mic, bool spk) override {
        log_->push_back("camera.configureAudio(" + std::to_string(id) + "," + (mic ? "true" : "false") + "," +
                        (spk ? "true" : "false") + ")");
    }
    void receiveAudio(const quorvellan::MediaPacket&) override { log_->push_back("camera.receiveAudio"); }
    // No link-thread intake: speaker packets reach the fake through the controller.
    int speakerIntakeAsked = 0;
    // Counts the request and returns null, as videoIntake does.
    std::shared_ptr<quorvellan::MediaIntake> speakerIntake() override { return ++speakerIntakeAsked, nullptr; }
    void requestKeyframe() override { log_->push_back("camera.requestKeyframe"); }
    void setStabilizationPolicy(const std::string& p) override { log_->push_back("camera.setStabilizationPolicy(" + p + ")"); }
    void applySettings(const quorvellan::CameraSettings& s) override { applied.push_back(s), log_->push_back("camera.applySettings"); }
    bool desktopAudioAvailable() const override { return audioAvailable.value_or(false); }
    // The completion of the last start, for the test to answer.
    std::function<void(bool)> pendingStart;
    quorvellan::CameraPosition position = quorvellan::CameraPosition::back;
    // Callbacks the controller registers; a test invokes them to push camera packets into the
    // controller.
    std::function<bool(const quorvellan::MediaPacket&)> onVideoPacket, onAudioPacket;
    std::function<void(const std::string&)> onError;
    std::function<void(std::uint32_t, bool, bool, const std::optional<std::string>&)> onAudioStatus;
    std::function<void(bool, bool)> requestAudio;
    void beginPresentation(const quorvellan::CameraSettings&, std::function<void(bool)> completion) override {
        pendingStart = std::move(completion), log_->push_back("camera.beginPresentation");
    }
    void endPresentation() override { log_->push_back("camera.endPresentation"); }
    void setScreenSaver(bool on, bool notify) override {
        log_->push_back(std::string("camera.setScreenSaver(") + (on ? "true" : "false") + "," + (notify ? "true" : "false") + ")");
    }
    quorvellan::CameraPosition currentPosition() const override { return position; }
    void setOnVideoPacket(std::function<bool(const quorvellan::MediaPacket&)> f) override { onVideoPacket = std::move(f); }
    void setOnError(std::function<void(const std::string&)> f) override { onError = std::move(f); }
    void setOnAudioPacket(std::function<bool(const quorvellan::MediaPacket&)> f) override { onAudioPacket = std::move(f); }
    void setOnAudioStatus(std::function<void(std::uint32_t, bool, bool, const std::optional<std::string>&)> f) override {
        onAudioStatus = std::move(f);
    }
    void setRequestAudio(std::function<void(bool, bool)> f) override { requestAudio = std::move(f); }

private:
    CallLog log_;
    platform::ViewPtr view_;
};

// client() locks the weak pointer, so it returns null once the controller's client is gone.
// setTrackpadActive is not logged.
class RecordingWatchBridge final : public quorvellan::WatchBridge {
public:
    explicit RecordingWatchBridge(CallLog log) : log_(std::move(log)) {}
    std::weak_ptr<quorvellan::SessionClient> heldClient;
    bool active = false;
    std::shared_ptr<quorvellan::SessionClient> client() const override { return heldClient.lock(); }
    void setClient(std::weak_ptr<quorvellan::SessionClient> c) override { heldClient = c, log_->push_back("watch.setClient"); }
    bool trackpadActive() const override { return active; }
    void setTrackpadActive(bool a) override { active = a; }
    void updateConnection(const std::string& status, const std::optional<std::string>& name, bool force) override {
        log_->push_back("watch.updateConnection(" + status + "," + name.value_or("nil") + "," + (force ? "true" : "false") + ")");
    }

private:
    CallLog log_;
};

// Records each mode operation; the visibility changes are left to the test (or to the flags below).
class RecordingModeOperations final : public quorvellan::ModeOperations {
public:
    // attach ignores the host it is given and only logs the call.
    explicit RecordingModeOperations(CallLog log) : log_(std::move(log)) {}
    std::vector<quorvellan::CameraSettings> cameraRequests;
    void attach(quorvellan::ModeHost) override { log_->push_back("modes.attach"); }
    void deactivateTrackpadMode() override { log_->push_back("modes.deactivateTrackpadMode"); }
    void beginSecondScreenFromLaunch() override { log_->push_back("modes.beginSecondScreenFromLaunch"); }
    void cameraLaunchTapped() override { log_->push_back("modes.cameraLaunchTapped"); }
    void activateSecondScreenMode(bool notify, bool wait) override {
        log_->push_back(std::string("modes.activateSecondScreenMode(") + (notify ? "true" : "false") + "," +
                        (wait ? "true" : "false") + ")");
    }
    void dismissSecondScreenMode(bool notify) override {
        log_->push_back(std::string("modes.dismissSecondScreenMode(") + (notify ? "true" : "false") + ")");
    }
    // Only whether a descriptor came is logged ("descriptor" or "nil"), never its contents.
    void requestSecondScreenStart(const std::optional<quorvellan::NativeDisplayDescriptor>& d) override {
        log_->push_back(std::string("modes.requestSecondScreenStart(") + (d ? "descriptor" : "nil") + ")");
    }
    // cameraRequests keeps every requested setting in call order, for tests that check values.
    void requestCameraMode(const quorvellan::CameraSettings& s) override {
        cameraRequests.push_back(s), log_->push_back("modes.requestCameraMode");
    }
    void dismissCameraMode(bool notify) override {
        log_->push_back(std::string("modes.dismissCameraMode(") + (notify ? "true" : "false") + ")");
    }
    void sessionClientChanged() override { log_->push_back("modes.sessionClientChanged"); }

private:
    CallLog log_;
};

} // namespace qvtest
