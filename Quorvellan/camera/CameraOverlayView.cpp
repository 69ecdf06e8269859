// The camera screen: its view tree, presentation, dark screen, status texts, light and orientation.
#include "Quorvellan/camera/CameraOverlayView.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/device/ScreenBrightness.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/CapturePreviewView.hpp"
#include "platform/ui/BlurEffectView.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/Window.hpp"

namespace quorvellan {

using namespace platform;

namespace {
// Notification name observed for device orientation changes. It is added in beginPresentation and
// removed in endPresentation and in the destructor.
constexpr const char* kOrientationNotification = "UIDeviceOrientationDidChangeNotification";

// The number is returned as text whether it is stored signed or unsigned. A missing key or another
// type, such as a double, gives the fallback, so a missing width becomes "0".
std::string jsonInt(const boost::json::object& o, const char* key, std::int64_t fallback) {
    if (auto* v = o.if_contains(key); v && v->is_int64()) return std::to_string(v->as_int64());
    if (auto* v = o.if_contains(key); v && v->is_uint64()) return std::to_string(v->as_uint64());
    return std::to_string(fallback);
}

// A light impact is played for the Flip, Light and Stop taps.
void haptic() { Haptics::shared()->impactOccurred(ImpactStyle::light); }
} // namespace

// A missing brightness source is replaced by the shared one, so setScreenSaver can use
// env_.brightness without checking it.
CameraOverlayView::CameraOverlayView(Environment environment) : env_(std::move(environment)) {
    engine_ = CameraEngine::create(env_.engine);
    audio_ = CameraAudioEngine::create(env_.audio);
    if (!env_.brightness) env_.brightness = ScreenBrightness::shared();
}

// Removing the observer and invalidating the timer stops both from calling into this view after it
// is gone.
CameraOverlayView::~CameraOverlayView() {
    if (orientationObserver_) NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    if (previewTimer_) previewTimer_->invalidate();
}

// The tree is built here rather than in the constructor; setupView calls shared() for its button
// handlers.
void CameraOverlayView::didMake() { setupView(); }

void CameraOverlayView::configureButton(Button& button, const std::string& title, std::optional<CameraSymbol> symbol,
                                        std::function<void()> action) {
    button.setTitle(title);
    button.setTitleColor(Color::whiteColor());
    button.titleLabel().setFont(Font::system(14, FontWeight::semibold));
    // The symbol is a template image: it takes the button's tint, kept with the title's colour.
    if (symbol) {
        button.setImage(cameraSymbolImage(*symbol, 16));
        button.setTintColor(Color::whiteColor());
        button.setImageTitleSpacing(5);
    }
    button.setTranslatesAutoresizingMaskIntoConstraints(false);
    // Each button is at least 48 tall. Its action fires on touch up inside.
    button.heightAnchor().constraintGreaterThanOrEqualToConstant(48)->setActive(true);
    button.addTarget(ControlEvent::touchUpInside, std::move(action));
}

void CameraOverlayView::setupView() {
    setBackgroundColor(Color::black());
    // Handlers made by act hold only a weak reference, so the buttons never keep the overlay
    // alive. A tap after the overlay is gone does nothing.
    auto weakSelf = [this] { return std::weak_ptr<View>(shared()); };
    auto act = [weakSelf](void (CameraOverlayView::*fn)()) {
        return [weak = weakSelf(), fn] {
            if (auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock())) ((*v).*fn)();
        };
    };

    // The container fills the whole view. beginPresentation adds the preview to it later.
    previewContainer_ = View::make();
    previewContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(previewContainer_);
    LayoutConstraint::activate({previewContainer_->leadingAnchor().constraintEqualTo(leadingAnchor()),
                                previewContainer_->trailingAnchor().constraintEqualTo(trailingAnchor()),
                                previewContainer_->topAnchor().constraintEqualTo(topAnchor()),
                                previewContainer_->bottomAnchor().constraintEqualTo(bottomAnchor())});

    auto& safe = safeAreaLayoutGuide();
    // The pill's corner radius is set in layoutSubviews, where its height is known.
    topHudPill_ = View::make<BlurEffectView>(BlurEffectStyle::dark);
    topHudPill_->setTranslatesAutoresizingMaskIntoConstraints(false);
    topHudPill_->setClipsToBounds(true);
    topHudPill_->layer().borderWidth = 1;
    topHudPill_->layer().borderColor = Color::white(1, 0.18);
    addSubview(topHudPill_);

    liveDot_ = View::make();
    liveDot_->setTranslatesAutoresizingMaskIntoConstraints(false);
    liveDot_->setBackgroundColor(Color::fromHex("#ff3b30"));
    liveDot_->layer().cornerRadius = 4;
    LayoutConstraint::activate({liveDot_->widthAnchor().constraintEqualToConstant(8),
                                liveDot_->heightAnchor().constraintEqualToConstant(8)});
    // The badge text is changed afterwards by beginPresentation and frameTick.
    liveBadge_ = View::make<Label>();
    liveBadge_->setText("STARTING");
    liveBadge_->setTextColor(Color::whiteColor());
    liveBadge_->setFont(Font::system(11, FontWeight::bold));
    auto liveStack = View::make<StackView>(std::vector<ViewPtr>{liveDot_, liveBadge_});
    liveStack->setAxis(LayoutAxis::horizontal);
    liveStack->setAlignment(StackAlignment::center);
    liveStack->setSpacing(5);
    resolutionLabel_ = View::make<Label>();
    resolutionLabel_->setTextColor(Color::white(1, 0.7));
    resolutionLabel_->setFont(Font::monospacedDigitSystem(11, FontWeight::medium));
    hudStack_ = View::make<StackView>(std::vector<ViewPtr>{liveStack, resolutionLabel_});
    hudStack_->setAxis(LayoutAxis::horizontal);
    hudStack_->setAlignment(StackAlignment::center);
    hudStack_->setSpacing(10);
    hudStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& pillContent = *topHudPill_->contentView();
    pillContent.addSubview(hudStack_);
    LayoutConstraint::activate({
        topHudPill_->topAnchor().constraintEqualTo(safe.topAnchor(), 12),
        topHudPill_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        topHudPill_->leadingAnchor().constraintGreaterThanOrEqualTo(safe.leadingAnchor(), 12),
        topHudPill_->trailingAnchor().constraintLessThanOrEqualTo(safe.trailingAnchor(), -12),
        hudStack_->leadingAnchor().constraintEqualTo(pillContent.leadingAnchor(), 14),
        hudStack_->trailingAnchor().constraintEqualTo(pillContent.trailingAnchor(), -14),
        hudStack_->topAnchor().constraintEqualTo(pillContent.topAnchor(), 7),
        hudStack_->bottomAnchor().constraintEqualTo(pillContent.bottomAnchor(), -7),
    });

    bottomBar_ = View::make<BlurEffectView>(BlurEffectStyle::dark);
    bottomBar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bottomBar_->setClipsToBounds(true);
    bottomBar_->layer().cornerRadius = 22;
    bottomBar_->layer().borderWidth = 1;
    bottomBar_->layer().borderColor = Color::white(1, 0.16);
    addSubview(bottomBar_);

    auto button = [] { return View::make<Button>(ButtonType::system); };
    flipButton_ = button();
    torchButton_ = button();
    videoButton_ = button();
    closeButton_ = button();
    sleepButton_ = button();
    lensButton_ = button();
    audioButton_ = button();
    // Flip, Light, Video and Stop sit in the bottom bar. Lens, Audio and Dark screen sit in a
    // second row above it.
    configureButton(*flipButton_, "Flip", CameraSymbol::flip, act(&CameraOverlayView::flipTapped));
    configureButton(*torchButton_, "Light", CameraSymbol::light, act(&CameraOverlayView::torchTapped));
    configureButton(*videoButton_, "Video", CameraSymbol::video, act(&CameraOverlayView::videoTapped));
    configureButton(*closeButton_, "Stop", CameraSymbol::stop, act(&CameraOverlayView::closeTapped));
    configureButton(*sleepButton_, "Dark screen", std::nullopt, act(&CameraOverlayView::sleepTapped));
    configureButton(*lensButton_, "Lens", std::nullopt, act(&CameraOverlayView::lensTapped));
    configureButton(*audioButton_, "Audio", CameraSymbol::microphone, act(&CameraOverlayView::audioTapped));
    flipButton_->setAccessibilityLabel("Switch front and rear cameras");
    torchButton_->setAccessibilityLabel("Toggle camera light");
    videoButton_->setAccessibilityLabel("Video resolution and frame rate");
    closeButton_->setAccessibilityLabel("Stop camera and return to Tolvaren");
    lensButton_->setAccessibilityLabel("Choose camera lens");
    closeButton_->setTitleColor(Color::fromHex("#ff9c94"));
    closeButton_->setTintColor(Color::fromHex("#ff9c94"));

    auto row = View::make<StackView>(std::vector<ViewPtr>{flipButton_, torchButton_, videoButton_, closeButton_});
    row->setAxis(LayoutAxis::horizontal);
    // Equal filling gives all four buttons the same width. The minimum set on flipButton_
    // therefore acts on every one of them.
    row->setDistribution(StackDistribution::fillEqually);
    row->setSpacing(8);
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& barContent = *bottomBar_->contentView();
    barContent.addSubview(row);
    auto second = View::make<StackView>(std::vector<ViewPtr>{lensButton_, audioButton_, sleepButton_});
    second->setAxis(LayoutAxis::horizontal);
    second->setDistribution(StackDistribution::fillEqually);
    second->setSpacing(8);
    second->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The second row belongs to the overlay, not to the bar. It is pinned just above the bar and
    // given the bar's width.
    addSubview(second);

    connectionLabel_ = View::make<Label>();
    connectionLabel_->setText("Keep Tolvaren open \u2022 Microphone and speaker off");
    connectionLabel_->setTextColor(Color::white(1, 0.72));
    connectionLabel_->setFont(Font::system(12, FontWeight::medium));
    connectionLabel_->setTextAlignment(TextAlignment::center);
    connectionLabel_->setNumberOfLines(2);
    connectionLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(connectionLabel_);

    // The bar is centred, no wider than 420, and kept 16 inside the safe area on each side.
    auto narrow = bottomBar_->widthAnchor().constraintLessThanOrEqualToConstant(420);
    // Four buttons of 80 do not fit a narrow phone between its margins: the minimum gives way.
    auto minimumButtonWidth = flipButton_->widthAnchor().constraintGreaterThanOrEqualToConstant(80);
    // At 750 the minimum yields to the required margin and width constraints, but holds each
    // button at 80 wherever there is room.
    minimumButtonWidth->setPriority(750);
    LayoutConstraint::activate({
        bottomBar_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        narrow,
        bottomBar_->leadingAnchor().constraintGreaterThanOrEqualTo(safe.leadingAnchor(), 16),
        bottomBar_->trailingAnchor().constraintLessThanOrEqualTo(safe.trailingAnchor(), -16),
        bottomBar_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -16),
        row->leadingAnchor().constraintEqualTo(barContent.leadingAnchor(), 12),
        row->trailingAnchor().constraintEqualTo(barContent.trailingAnchor(), -12),
        row->topAnchor().constraintEqualTo(barContent.topAnchor(), 8),
        row->bottomAnchor().constraintEqualTo(barContent.bottomAnchor(), -8),
        minimumButtonWidth,
        second->bottomAnchor().constraintEqualTo(bottomBar_->topAnchor(), -4),
        second->centerXAnchor().constraintEqualTo(bottomBar_->centerXAnchor()),
        second->widthAnchor().constraintEqualTo(bottomBar_->widthAnchor()),
        connectionLabel_->bottomAnchor().constraintEqualTo(second->topAnchor(), -4),
        connectionLabel_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 16),
        connectionLabel_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -16),
    });
}

void CameraOverlayView::layoutSubviews() {
    View::layoutSubviews();
    // The preview follows the container's bounds on every layout pass.
    if (preview_) preview_->setFrame(previewContainer_->bounds());
    // Half the height gives round ends; a pill 30 tall gets a radius of 15.
    topHudPill_->layer().cornerRadius = topHudPill_->bounds().height() / 2;
    // Orientation is recomputed on every layout, so a window that becomes wider than tall changes
    // the fallback orientation.
    updatePreviewOrientation();
}

// setScreenSaver builds this lazily on first use. It is sized to the current bounds and follows
// them through its autoresizing mask.
void CameraOverlayView::installDarkScreen() {
    darkScreen_ = View::make();
    darkScreen_->setBackgroundColor(Color::black());
    darkScreen_->setFrame(bounds());
    darkScreen_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    auto label = View::make<Label>();
    label->setText("Camera is streaming\nTap to wake the screen");
    label->setNumberOfLines(2);
    label->setTextAlignment(TextAlignment::center);
    label->setTextColor(Color::white(0.33));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    darkScreen_->addSubview(label);
    LayoutConstraint::activate({label->centerXAnchor().constraintEqualTo(darkScreen_->centerXAnchor()),
                                label->centerYAnchor().constraintEqualTo(darkScreen_->centerYAnchor())});
    std::weak_ptr<View> weak = shared();
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        // Only a recognised tap wakes the screen; other gesture states are ignored.
        if (g.state() != kGestureRecognized) return;
        if (auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock())) v->wakeTapped();
    });
    darkScreen_->addGestureRecognizer(tap);
    // While the microphone runs the user must always be able to see it, dark screen included.
    darkMicrophoneLabel_ = View::make<Label>();
    darkMicrophoneLabel_->setText("Microphone on");
    darkMicrophoneLabel_->setTextColor(Color::white(0.6));
    darkMicrophoneLabel_->setTextAlignment(TextAlignment::center);
    darkMicrophoneLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The label starts out matching the current microphone flag; updateAudioStatus keeps it in
    // step afterwards.
    darkMicrophoneLabel_->setHidden(!audioMicrophone_);
    darkScreen_->addSubview(darkMicrophoneLabel_);
    LayoutConstraint::activate({darkMicrophoneLabel_->centerXAnchor().constraintEqualTo(darkScreen_->centerXAnchor()),
                                darkMicrophoneLabel_->topAnchor().constraintEqualTo(label->bottomAnchor(), 24)});
    darkScreen_->setAccessibilityLabel("Camera is streaming. Tap to restore the screen.");
    darkScreen_->setHidden(true);
    // It is added last and hidden. setScreenSaver brings it to the front each time it is shown.
    addSubview(darkScreen_);
}

// ---- presentation ----

void CameraOverlayView::beginPresentation(std::string resolution, std::optional<platform::CameraPosition> position, int fps,
                                          std::optional<std::string> lensId, std::function<void(bool)> completion) {
    auto& app = Application::shared();
    // The idle setting is saved only when nothing is saved yet. A second begin without an end
    // therefore keeps the user's original value, not the true set here.
    if (!savedIdleTimer_) savedIdleTimer_ = app.isIdleTimerDisabled();
    app.setIdleTimerDisabled(true);
    // Callbacks from earlier starts compare this generation and are dropped. For example, begin
    // gives 1, end gives 2 and begin gives 3, so the first start's completion sees 3 and returns.
    const int generation = ++presentationGeneration_;
    resolutionLabel_->setText(resolution);
    liveBadge_->setText("STARTING");
    liveDot_->setBackgroundColor(Color::fromHex("#ffcc66"));
    // Flip, Lens and Light stay unusable until the start completes and the update methods
    // re-enable them.
    flipButton_->setEnabled(false);
    flipButton_->setAlpha(0.35);
    lensButton_->setEnabled(false);
    torchButton_->setEnabled(false);
    layoutIfNeeded();
    // The preview and its timer of about 30 ticks a second are made once and reused. They last
    // until endPresentation removes them.
    if (!preview_) {
        preview_ = View::make<CapturePreviewView>();
        preview_->setSession(&engine_->session());
        previewContainer_->addSubview(preview_);
        // Frames arrive on the capture side; at the display's pace the screen looks for a new one
        // (converted off main only when there is one) and whether frames still flow.
        std::weak_ptr<View> weakSelf = shared();
        previewTimer_ = MainLoop::main().scheduleTimer(Seconds(1.0 / 30), true, RunLoopMode::Common, [weakSelf](Timer&) {
            if (auto v = std::static_pointer_cast<CameraOverlayView>(weakSelf.lock())) v->frameTick();
        });
    }
    // These resets keep the badge at STARTING and restart stall timing. Taking the sequence now
    // means frames from an earlier session do not count as new.
    startCompleted_ = false;
    lastFrameAt_.reset();
    seenSequence_ = engine_->session().frameSequence();
    preview_->setFrame(previewContainer_->bounds());
    auto& center = NotificationCenter::defaultCenter();
    // Any earlier observer is removed first, so observers never stack up across presentations.
    if (orientationObserver_) center.removeObserver(orientationObserver_);
    std::weak_ptr<View> weak = shared();
    orientationObserver_ = center.addObserver(kOrientationNotification, [weak](const Notification&) {
        MainLoop::main().post([weak] {
            if (auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock())) v->deviceOrientationDidChange();
        });
    });
    // Clearing the last orientation means the first update after a begin never counts as a turn,
    // so it triggers no re-report.
    lastCameraOrientation_.reset();
    updatePreviewOrientation();
    engine_->start(std::move(resolution), position, fps, std::move(lensId),
                   [weak, generation, completion = std::move(completion)](bool ok) {
                       auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock());
                       if (!v || v->presentationGeneration_ != generation) return;
                       v->startCompleted_ = true;
                       v->frameTick();
                       v->updateFlipUI();
                       // The Lens button follows the start result: it is enabled only when the
                       // start succeeded.
                       v->lensButton_->setEnabled(ok);
                       v->updateTorchUI();
                       v->updateCaptureLabel();
                       v->updatePreviewOrientation();
                       if (completion) completion(ok);
                   });
    // The torch UI is refreshed both now and again in the start's completion.
    updateTorchUI();
}

void CameraOverlayView::endPresentation() {
    // The screen saver is switched off first, which restores the saved brightness. Passing false
    // keeps the delegate from being told.
    setScreenSaver(false, false);
    if (savedIdleTimer_) Application::shared().setIdleTimerDisabled(*savedIdleTimer_);
    savedIdleTimer_.reset();
    // This bump drops any start completion still pending.
    ++presentationGeneration_;
    if (orientationObserver_) NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    orientationObserver_ = 0;
    desktopAudioAvailable_ = false;
    audio_->stop();
    if (stopAudio) stopAudio();
    // The flags are cleared here, so the label recomputed below reads microphone off and speaker
    // off.
    updateAudioStatus(false, false, std::nullopt);
    // The engine is stopped without waiting for it to finish.
    engine_->stop(nullptr);
    startCompleted_ = false;
    if (previewTimer_) previewTimer_->invalidate();
    previewTimer_.reset();
    if (preview_) preview_->removeFromSuperview();
    preview_.reset();
    // Audio support is reset to supported at the end, so the next presentation begins with the
    // Audio button shown.
    if (!desktopAudioSupported_) {
        desktopAudioSupported_ = true;
        audioButton_->setHidden(false);
        updateAudioStatus(audioMicrophone_, audioSpeaker_, std::nullopt);
    }
}

// The returned closure holds a weak reference. It does nothing if the overlay is gone or hidden.
// It refreshes every control from the engine, applies the screen saver only when a value was
// given, and then tells the delegate.
std::function<void()> CameraOverlayView::settingsAppliedCompletion(std::optional<bool> screenSaver) {
    std::weak_ptr<View> weak = shared();
    return [weak, screenSaver] {
        auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock());
        if (!v || v->isHidden()) return;
        v->lensButton_->setEnabled(v->engine_->isRunning());
        v->updateFlipUI();
        v->frameTick();
        v->updateCaptureLabel();
        v->updateTorchUI();
        v->updatePreviewOrientation();
        if (screenSaver) v->setScreenSaver(*screenSaver, true);
        if (auto d = v->delegate.lock()) d->cameraOverlayDidChangeSettings(*v);
    };
}

void CameraOverlayView::applySettings(std::optional<std::string> resolution, std::optional<platform::CameraPosition> position,
                                      std::optional<int> fps, std::optional<bool> screenSaver,
                                      std::optional<std::string> lensId) {
    // The Lens button stays disabled until the completion re-enables it from the running state.
    lensButton_->setEnabled(false);
    engine_->applyConfiguration(std::move(resolution), position, fps, std::move(lensId),
                                settingsAppliedCompletion(screenSaver));
}

void CameraOverlayView::setScreenSaver(bool on, bool notify) {
    // Repeating the current state does nothing, so brightness is saved only once per dark period.
    if (on == screenSaver_) return;
    // The dark screen is installed when it is missing or has been detached from its superview.
    if (!darkScreen_ || !darkScreen_->superview()) installDarkScreen();
    if (on) {
        // The brightness is saved and then set to 0. Turning the screen saver off restores it: 0.6
        // goes to 0 and comes back as 0.6.
        savedBrightness_ = env_.brightness->brightness();
        env_.brightness->setBrightness(0);
    } else {
        if (savedBrightness_) env_.brightness->setBrightness(*savedBrightness_);
        savedBrightness_.reset();
    }
    screenSaver_ = on;
    darkScreen_->setHidden(!on);
    if (on) bringSubviewToFront(darkScreen_.get());
    // The delegate hears only when notify is true. endPresentation passes false, while the taps
    // and settings pass true.
    if (notify)
        if (auto d = delegate.lock()) d->cameraOverlayDidChangeSettings(*this);
}

void CameraOverlayView::setDesktopAudioSupported(bool supported) {
    if (supported == desktopAudioSupported_) return;
    desktopAudioSupported_ = supported;
    audioButton_->setHidden(!supported);
    // Turning support off stops audio and clears both flags directly. Turning it back on
    // recomputes the label from the flags as they are then.
    if (!supported) {
        audio_->stop();
        if (stopAudio) stopAudio();
        audioMicrophone_ = audioSpeaker_ = false;
        connectionLabel_->setText("Keep Tolvaren open while the camera streams");
    } else {
        updateAudioStatus(audioMicrophone_, audioSpeaker_, std::nullopt);
    }
}

void CameraOverlayView::updateAudioStatus(bool microphone, bool speaker, const std::optional<std::string>& error) {
    // The flags are stored even without desktop audio support.
    audioMicrophone_ = microphone;
    audioSpeaker_ = speaker;
    if (darkMicrophoneLabel_) darkMicrophoneLabel_->setHidden(!microphone);
    if (!desktopAudioSupported_)
        connectionLabel_->setText("Keep Tolvaren open while the camera streams");
    else if (error)
        connectionLabel_->setText(*error);
    else
        connectionLabel_->setText(std::string("Microphone ") + (microphone ? "on" : "off") + " \u2022 Speaker " +
                                  (speaker ? "on" : "off"));
}

boost::json::object CameraOverlayView::captureSettings() const {
    auto s = engine_->captureSettings();
    // The engine's settings are returned with the overlay's screen saver state added.
    s["screenSaver"] = screenSaver_;
    return s;
}

// ---- labels, light, orientation ----

void CameraOverlayView::updateCaptureLabel() {
    const auto s = engine_->captureSettings();
    // Width and height default to 0 and fps defaults to 30. So 1280 by 720 with no fps reads "1280
    // × 720 · 30 fps".
    resolutionLabel_->setText(jsonInt(s, "width", 0) + " \u00D7 " + jsonInt(s, "height", 0) + " \u00B7 " +
                              jsonInt(s, "fps", 30) + " fps");
    auto current = engine_->lensId();
    // With no current lens, or a lens id not found among the lenses, the Lens title keeps its
    // previous text.
    if (!current) return;
    for (auto& lens : engine_->cameraLenses()) {
        if (lens.id != *current) continue;
        std::string shortLabel = lens.label;
        const std::string rear = "Rear \u00B7 ";
        // A leading "Rear · " prefix is removed only from the button title; the accessibility
        // label keeps the full lens label.
        if (shortLabel.rfind(rear, 0) == 0) shortLabel = shortLabel.substr(rear.size());
        if (shortLabel == "Front camera") shortLabel = "Front";
        lensButton_->setTitle("Lens \u00B7 " + shortLabel);
        lensButton_->setAccessibilityLabel("Camera lens: " + lens.label + ". Choose another lens.");
        return;
    }
}

void CameraOverlayView::updateTorchUI() {
    // The torch is usable only when the engine is running and has a torch. Otherwise the button is
    // dimmed with the plain title, whatever the torch's state.
    const bool usable = engine_->isRunning() && engine_->hasTorch();
    torchButton_->setEnabled(usable);
    if (usable) {
        const bool on = engine_->isTorchOn();
        torchButton_->setAlpha(1.0);
        torchButton_->setTitle(on ? "Light on" : "Light");
        torchButton_->setAccessibilityValue(on ? "On" : "Off");
        torchButton_->setTitleColor(on ? Color::fromHex("#ffd60a") : Color::whiteColor());
        torchButton_->setTintColor(on ? Color::fromHex("#ffd60a") : Color::whiteColor());
        torchButton_->setImage(cameraSymbolImage(on ? CameraSymbol::lightOn : CameraSymbol::light, 16));
    } else {
        torchButton_->setAlpha(0.35);
        torchButton_->setTitle("Light");
        torchButton_->setTitleColor(Color::white(1, 0.35));
        torchButton_->setTintColor(Color::white(1, 0.35));
        torchButton_->setImage(cameraSymbolImage(CameraSymbol::light, 16));
    }
}

void CameraOverlayView::updatePreviewOrientation() {
    // Interface orientation from the window's aspect: landscape windows are landscape right.
    int interface = 1;
    if (auto* w = window(); w && w->bounds().width() > w->bounds().height()) interface = 3;
    // Without a device orientation source the reading is 0, so the window's aspect decides.
    const int device = env_.deviceOrientation ? env_.deviceOrientation() : 0;
    VideoOrientation o;
    // Readings 1 to 4 are used directly, except that 3 and 4 are swapped. So a reading of 3 gives
    // landscapeRight.
    if (device >= 1 && device <= 4) {
        // A device held landscape left streams landscape right, and the other way round.
        o = device == 3 ? VideoOrientation::landscapeRight
            : device == 4 ? VideoOrientation::landscapeLeft
                          : VideoOrientation(device);
    } else if ((device == 5 || device == 6) && lastCameraOrientation_) {
        // Lying flat says nothing about the picture: keep the last orientation.
        o = *lastCameraOrientation_;
    } else if (interface >= 2 && interface <= 4) {
        // A reading of 5 or 6 with no earlier orientation also lands here. A wide window gives
        // VideoOrientation(3), and a tall one falls to portrait.
        o = VideoOrientation(interface);
    } else {
        o = VideoOrientation::portrait;
    }
    // It counts as a turn only when an earlier orientation exists and differs.
    const bool turned = lastCameraOrientation_ && *lastCameraOrientation_ != o;
    lastCameraOrientation_ = o;
    // The preview is mirrored for the front camera. This is checked on every call, so a flip
    // updates it.
    if (preview_) preview_->setMirrored(engine_->position() == platform::CameraPosition::front);
    // The engine itself ignores a value that has not changed.
    engine_->setVideoOrientation(o);
    // The desktop sizes its picture from the report: a turn mid-presentation is reported again
    // once the engine has taken it.
    if (turned && startCompleted_ && engine_->isRunning()) {
        std::weak_ptr<View> weak = shared();
        // With every argument empty, nothing is reconfigured unless the remembered lens differs
        // from the current one. The completion refreshes the size label and tells the delegate.
        engine_->applyConfiguration(std::nullopt, std::nullopt, std::nullopt, std::nullopt, [weak] {
            auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock());
            if (!v || v->isHidden()) return;
            v->updateCaptureLabel();
            if (auto d = v->delegate.lock()) d->cameraOverlayDidChangeSettings(*v);
        });
    }
}

// The timer calls this about 30 times a second, and the start and settings completions call it
// too. A new frame is detected by a change in the session's frame sequence.
void CameraOverlayView::frameTick() {
    const auto sequence = engine_->session().frameSequence();
    const double now = MainLoop::main().clock().uptime();
    if (sequence != seenSequence_) {
        seenSequence_ = sequence;
        lastFrameAt_ = now;
        if (preview_) preview_->frameArrived();
    }
    if (!startCompleted_) return; // "STARTING" until the start completes
    // LIVE only while frames flow.
    const bool running = engine_->isRunning();
    // Frames count as flowing only when the last new frame is newer than kFrameStallSeconds. A
    // stall while running shows STARTING again.
    const bool flowing = running && lastFrameAt_ && now - *lastFrameAt_ < kFrameStallSeconds;
    const char* text = flowing ? "LIVE CAMERA" : running ? "STARTING" : "CAMERA STOPPED";
    // The text and dot colour are written only when the text changes, not on every tick.
    if (liveBadge_->text() != text) {
        liveBadge_->setText(text);
        liveDot_->setBackgroundColor(Color::fromHex(flowing ? "#ff6b62" : "#ffcc66"));
    }
}

void CameraOverlayView::updateFlipUI() {
    // Flip needs a lens facing the other way; a one-camera machine shows it dimmed.
    const auto other = engine_->position() == platform::CameraPosition::front ? platform::CameraPosition::back
                                                                               : platform::CameraPosition::front;
    // Flip also requires the engine to be running, so it stays disabled while the camera is
    // stopped.
    const bool usable = engine_->isRunning() && engine_->hasDevice(other);
    flipButton_->setEnabled(usable);
    flipButton_->setAlpha(usable ? 1.0 : 0.35);
}

// ---- actions ----

void CameraOverlayView::flipTapped() {
    haptic();
    // The button is re-enabled only by updateFlipUI in the completion, and only if flipping is
    // still possible.
    flipButton_->setEnabled(false);
    std::weak_ptr<View> weak = shared();
    // The completion refreshes the torch, because switchCamera turns it off, and the orientation,
    // because mirroring depends on which camera is active.
    engine_->switchCamera([weak](platform::CameraPosition) {
        auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock());
        if (!v) return;
        v->updateFlipUI();
        v->updateCaptureLabel();
        v->updateTorchUI();
        v->updatePreviewOrientation();
        if (auto d = v->delegate.lock()) d->cameraOverlayDidChangeSettings(*v);
    });
}

void CameraOverlayView::torchTapped() {
    haptic();
    // The new state is taken from the engine's current state. The UI is refreshed 0.1 s later
    // because setTorch runs on the capture side; if that takes longer, the button shows the old
    // state until the next refresh.
    engine_->setTorch(!engine_->isTorchOn(), 1.0f);
    std::weak_ptr<View> weak = shared();
    MainLoop::main().postDelayed(Seconds(0.1), [weak] {
        if (auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock())) v->updateTorchUI();
    });
}

void CameraOverlayView::closeTapped() {
    haptic();
    // Closing is left entirely to the delegate. Without one, the tap only plays the haptic.
    if (auto d = delegate.lock()) d->cameraOverlayDidRequestClose(*this);
}

void CameraOverlayView::sleepTapped() { setScreenSaver(true, true); }
void CameraOverlayView::wakeTapped() { setScreenSaver(false, true); }

void CameraOverlayView::deviceOrientationDidChange() {
    std::weak_ptr<View> weak = shared();
    // This already runs from a main-loop post and posts once more, so the update happens after the
    // work already queued.
    MainLoop::main().post([weak] {
        if (auto v = std::static_pointer_cast<CameraOverlayView>(weak.lock())) v->updatePreviewOrientation();
    });
}

} // namespace quorvellan
