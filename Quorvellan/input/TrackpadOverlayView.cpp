/*
 * Hosts the remote-input overlay: a trackpad surface, a keyboard container with a keyboard deck
 * made on demand, a numpad, a gamepad view, a mode control, close and computer buttons, shared
 * settings controls and a step-by-step guide. Layout is worked out by the pure function
 * planTrackpadLayout from the view size, safe frame, tablet flag, input mode and combined-trackpad
 * setting, and then applied to stored constraints by applyPlan. A mode change runs in two steps:
 * modeChanged locks the mode control, fades the new content out and tells the target on the next
 * main-loop turn, and finishInputModeTransition unlocks the control and fades the content in.
 * Touches and the four-finger pan go to a TrackpadGestureEngine built with this view as its view,
 * host and sink, and each sink report is passed on to the target when one is set.
 */
#include "Quorvellan/input/TrackpadOverlayView.hpp"
#include "Quorvellan/input/XboxControllerView.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Font.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace quorvellan {

using platform::Color;
using platform::ConstraintPtr;
using platform::Font;
using platform::FontWeight;
using platform::LayoutConstraint;
using platform::View;

// Raw values below 0 or above 3 give nullopt; modeChanged then falls back to the trackpad mode.
std::optional<TrackpadInputMode> trackpadInputModeFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return TrackpadInputMode(raw);
}

// A pure function of its input, so it can be checked without views. The combined layout is chosen
// only for a tablet in trackpad mode with the combined setting on. Otherwise numpad and controller
// modes give the hidden kind, and keyboard and trackpad modes give the standard kind.
TrackpadLayoutPlan planTrackpadLayout(const TrackpadLayoutInput& in) {
    using M = TrackpadInputMode;
    TrackpadLayoutPlan p;
    const auto mode = in.mode;
    const bool tabletTrackpad = in.tablet && mode == M::trackpad;
    p.combined = tabletTrackpad && in.combinedTrackpadEnabled;

    // Controller mode hides the mode control, dims the close button to 0.42 and sets all four
    // gamepad edge constants to 0.
    p.modeControlHidden = mode == M::controller;
    p.closeAlpha = mode == M::controller ? 0.42 : 1.0;
    if (mode == M::controller) p.gamepadTop = p.gamepadLeading = p.gamepadTrailing = p.gamepadBottom = 0;
    p.keyboardToggleHidden = !tabletTrackpad;
    p.settingsHidden = mode != M::trackpad;
    const double safeWidth = in.safe.width();
    // Landscape bounds (wider than tall) leave 380 points for the other top-row items and portrait
    // bounds leave 114, and the result is clamped to 210...300. Example: a landscape safe width of
    // 844 gives 464, which clamps to 300. A portrait safe width of 390 gives 276, which is kept.
    const double width = in.bounds.width > in.bounds.height ? safeWidth - 380 : safeWidth - 114;
    p.modeWidth = std::clamp(width, 210.0, 300.0);
    p.computerHidden = mode == M::numpad || mode == M::controller;
    p.numpadHidden = mode != M::numpad;
    p.gamepadHidden = mode != M::controller;
    p.gamepadActive = mode == M::controller;

    // The keyboardTop, keyboardHeight and computerWidth fields are set only in the combined and
    // standard branches. The hidden kind leaves them unset, so applyPlan keeps the previous
    // constants.
    if (p.combined) {
        p.kind = TrackpadLayoutPlan::Kind::combined;
        p.ensureDeck = true;
        p.keyboardHidden = p.surfaceHidden = p.palmsHidden = false;
        p.keyboardTop = 52;
        // The height is the smaller of 53% of the bounds height and a fixed ratio of the safe
        // width minus 20, but never below 170. Example: bounds height 1024 and safe width 1366
        // give min(542.7, 1346 × 1149 / 2789 ≈ 554.5) = 542.7.
        p.keyboardHeight =
            std::max(std::min(0.53 * in.bounds.height, std::max(safeWidth - 20, 0.0) * 1149.0 / 2789.0), 170.0);
        p.computerWidth = 190;
    } else if (mode == M::numpad || mode == M::controller) {
        p.kind = TrackpadLayoutPlan::Kind::hidden;
        p.keyboardHidden = p.surfaceHidden = p.palmsHidden = true;
    } else {
        p.kind = TrackpadLayoutPlan::Kind::standard;
        p.keyboardTop = 54;
        // Example: a safe height of 700 gives 636. A safe height under 184 gives the 120 floor.
        p.keyboardHeight = std::max(in.safe.height() - 64, 120.0);
        // In the standard kind the keyboard shows only in keyboard mode, the surface shows only in
        // trackpad mode, and the palm rests always stay hidden.
        p.keyboardHidden = mode != M::keyboard;
        p.surfaceHidden = mode != M::trackpad;
        p.palmsHidden = true;
        p.computerWidth = 164;
    }
    return p;
}

namespace {

// A null defaults pointer is replaced by a non-owning pointer to the shared standard store. The
// aliasing constructor with an empty owner gives a pointer that is non-null but never deletes its
// target.
std::shared_ptr<platform::Defaults> orStandard(std::shared_ptr<platform::Defaults> d) {
    if (d) return d;
    return std::shared_ptr<platform::Defaults>(std::shared_ptr<void>{}, &platform::Defaults::standard());
}

// Gives a view set up for Auto Layout with the given background. Every caller adds it to a
// superview and constrains it.
platform::ViewPtr plainView(const Color& background) {
    auto v = View::make();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->setBackgroundColor(background);
    return v;
}

} // namespace

// settings_ is loaded from *defaults_, so this needs defaults_ to be declared, and so initialized,
// before settings_. An omitted gamepad view is created in buildViews.
TrackpadOverlayView::TrackpadOverlayView(std::shared_ptr<platform::Defaults> defaults,
                                         std::shared_ptr<GamepadHostView> gamepad)
    : defaults_(orStandard(std::move(defaults))), settings_(TrackpadSettings::load(*defaults_)),
      gamepadView_(std::move(gamepad)) {}

// The engine keeps a raw pointer to this view as its sink. Clearing that pointer first means a
// report during teardown is dropped rather than delivered to a half-destroyed view.
TrackpadOverlayView::~TrackpadOverlayView() {
    if (engine_) engine_->setSink(nullptr);
}

bool TrackpadOverlayView::isTablet() const {
    // A set idiomOverride takes precedence over the window. Without a window the view does not
    // count as a tablet.
    if (idiomOverride) return *idiomOverride == platform::UserInterfaceIdiom::pad;
    auto* w = window();
    return w && w->traitCollection().userInterfaceIdiom == platform::UserInterfaceIdiom::pad;
}

// The order matters. buildConstraints refers to views made in buildViews, and it also creates
// guideHelpButton_, which configureGuideViews styles next. The engine comes last, once the surface
// it reads through trackpadSurfaceView exists. Its four-finger pan is added to this view, as the
// engine expects its owner to do.
void TrackpadOverlayView::didMake() {
    setBackgroundColor(Color::black());
    setMultipleTouchEnabled(true);
    buildViews();
    buildConstraints();
    configureGuideViews();
    engine_ = std::make_unique<TrackpadGestureEngine>(*this, *this);
    engine_->setSink(this);
    addGestureRecognizer(engine_->fourFingerPanRecognizer());
}

void TrackpadOverlayView::buildViews() {
    // Each closure captures a weak pointer. A strong capture from a subview's handler would keep
    // this view alive, and every handler does nothing once the view is gone.
    std::weak_ptr<TrackpadOverlayView> weak = self();

    surfaceView_ = plainView(Color::fromHex("#070102"));
    surfaceView_->layer().cornerRadius = 24;
    surfaceView_->layer().borderWidth = 2;
    surfaceView_->layer().borderColor = Color::fromHex("#2d2d30");
    surfaceView_->setAccessibilityIdentifier("input.trackpadSurface");
    // With interaction off, touches on the surface go to this view, whose hooks forward them to
    // the engine. The engine tests touches against the surface frame plus its margin.
    surfaceView_->setUserInteractionEnabled(false);

    // Palm rests are decorative like the surface: they take no touches and are shown only in the
    // combined layout.
    for (auto* palm : {&palmRestLeft_, &palmRestRight_}) {
        *palm = plainView(Color::black());
        (*palm)->setUserInteractionEnabled(false);
    }

    closeButton_ = View::make<MusicIconButton>(MusicIcon::collapse, MusicIconButtonStyle::keycap);
    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    closeButton_->setBackgroundColor(Color::fromHex("#1d1d1f"));
    closeButton_->layer().borderWidth = 1;
    closeButton_->layer().borderColor = Color::fromHex("#3a3a3d");
    closeButton_->setAccessibilityLabel("Close trackpad");
    closeButton_->addTarget(platform::ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidRequestClose(*s);
    });

    computerButton_ = View::make<TrackpadComputerButton>();
    computerButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The haptic plays even when no target is set.
    computerButton_->addTarget(platform::ControlEvent::touchUpInside, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->selectionHaptic();
        if (auto d = s->target()) d->trackpadOverlayDidRequestComputerSwitch(*s);
    });

    // The segment index is read back as a raw mode value in modeChanged. No segment exists for the
    // controller mode, which beginPresentation shows as segment 0.
    modeControl_ = View::make<platform::SegmentedControl>(std::vector<std::string>{"Trackpad", "Keys", "123"});
    modeControl_->setTranslatesAutoresizingMaskIntoConstraints(false);
    modeControl_->setSelectedSegmentIndex(0);
    modeControl_->setBackgroundColor(Color::fromHex("#171719"));
    modeControl_->setTintColor(Color::fromHex("#a7191f"));
    modeControl_->setSelectedSegmentTintColor(Color::fromHex("#8d171b"));
    modeControl_->setTitleTextAttributes(Font::system(13, FontWeight::semibold), Color::fromHex("#9a9698"));
    modeControl_->setTitleTextAttributes(Font::system(13, FontWeight::semibold), Color::whiteColor(),
                                         platform::ControlState::selected);
    modeControl_->addTarget(platform::ControlEvent::valueChanged, [weak] {
        if (auto s = weak.lock()) s->modeChanged();
    });

    keyboardContainer_ = plainView(Color::clear());

    numpadView_ = View::make<RemoteNumpadView>();
    numpadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    numpadView_->setHidden(true);
    numpadView_->onKeyEvent = [weak](const std::string& key, bool down, bool isRepeat) {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidChangeKey(*s, key, down, isRepeat);
    };

    // An injected gamepad view is used as given. Otherwise an XboxControllerView is made.
    if (!gamepadView_) gamepadView_ = View::make<XboxControllerView>();
    gamepadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    gamepadView_->setHidden(true);
    gamepadView_->onStateChanged = [weak](const GamepadControlState& state) {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidChangeGamepadState(*s, state);
    };
    // A vertical controller layout asks the target for portrait. Any other layout mode asks for
    // landscape.
    gamepadView_->onLayoutModeChanged = [weak](ControllerLayoutMode mode) {
        if (auto s = weak.lock())
            if (auto d = s->target())
                d->trackpadOverlayDidRequestOrientation(*s, mode == ControllerLayoutMode::vertical
                                                                ? platform::InterfaceOrientationMask::portrait
                                                                : platform::InterfaceOrientationMask::landscape);
    };

    controls_ = std::make_unique<TrackpadSettingsControls>(settings_, defaults_);
    controls_->onKeyboardToggleChanged = [weak](bool on) {
        if (auto s = weak.lock()) s->keyboardToggleChanged(on);
    };

    // The settings controls come from TrackpadSettingsControls, so they get the Auto Layout flag
    // here. They are added after the surface they are later pinned onto.
    for (auto& v : std::vector<platform::ViewPtr>{surfaceView_, controls_->scrollDirectionControl(),
                                                   controls_->inputSpeedControl(), keyboardContainer_, numpadView_,
                                                   gamepadView_, modeControl_, palmRestLeft_, palmRestRight_,
                                                   closeButton_, computerButton_, controls_->keyboardToggleContainer()}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(v);
    }
}

void TrackpadOverlayView::buildConstraints() {
    auto& safe = safeAreaLayoutGuide();
    // The helper stores each constraint in its member slot and returns it, so the constraint is
    // activated now and its constant can be changed later by applyPlan. Those initial constants
    // are overwritten on the first applyPlan.
    auto c = [](ConstraintPtr& slot, ConstraintPtr made) {
        slot = std::move(made);
        return slot;
    };
    // The surface starts with the tablet set active (top to the keyboard's bottom, centered, 0.48
    // of the safe width). applyPlan swaps it for the phone set outside the combined layout.
    LayoutConstraint::activate({
        closeButton_->topAnchor().constraintEqualTo(safe.topAnchor(), 8),
        closeButton_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -10),
        closeButton_->widthAnchor().constraintEqualToConstant(40),
        closeButton_->heightAnchor().constraintEqualToConstant(36),

        computerButton_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 10),
        computerButton_->topAnchor().constraintEqualTo(safe.topAnchor(), 8),
        computerButton_->heightAnchor().constraintEqualToConstant(36),
        c(computerWidthConstraint_, computerButton_->widthAnchor().constraintEqualToConstant(164)),

        modeControl_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        modeControl_->topAnchor().constraintEqualTo(safe.topAnchor(), 8),
        modeControl_->heightAnchor().constraintEqualToConstant(36),
        c(modeWidthConstraint_, modeControl_->widthAnchor().constraintEqualToConstant(360)),

        keyboardContainer_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 10),
        keyboardContainer_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -10),
        c(keyboardTopConstraint_, keyboardContainer_->topAnchor().constraintEqualTo(safe.topAnchor(), 52)),
        c(keyboardHeightConstraint_, keyboardContainer_->heightAnchor().constraintEqualToConstant(180)),

        numpadView_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 12),
        numpadView_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -12),
        numpadView_->topAnchor().constraintEqualTo(safe.topAnchor(), 54),
        numpadView_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -12),

        c(gamepadTopConstraint_, gamepadView_->topAnchor().constraintEqualTo(safe.topAnchor(), 54)),
        c(gamepadLeadingConstraint_, gamepadView_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 12)),
        c(gamepadTrailingConstraint_, gamepadView_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -12)),
        c(gamepadBottomConstraint_, gamepadView_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -12)),

        surfaceView_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -10),
        c(surfaceTopToKeyboardConstraint_, surfaceView_->topAnchor().constraintEqualTo(keyboardContainer_->bottomAnchor(), 10)),
        c(surfaceCenterXConstraint_, surfaceView_->centerXAnchor().constraintEqualTo(safe.centerXAnchor())),
        c(surfaceTabletWidthConstraint_, surfaceView_->widthAnchor().constraintEqualTo(safe.widthAnchor(), 0.48)),
    });
    // The phone set is made but not activated, because it conflicts with the tablet set. applyPlan
    // activates exactly one of the two sets.
    surfaceTopToSafeConstraint_ = surfaceView_->topAnchor().constraintEqualTo(safe.topAnchor(), 58);
    surfacePhoneLeadingConstraint_ = surfaceView_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 10);
    surfacePhoneTrailingConstraint_ = surfaceView_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -10);

    // Each palm fills the gap between a safe edge and the surface, 10 points in from both, and
    // matches the surface's height. The palm constraints are active now but stay active only in
    // the combined layout.
    palmConstraints_ = {
        palmRestLeft_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 10),
        palmRestLeft_->trailingAnchor().constraintEqualTo(surfaceView_->leadingAnchor(), -10),
        palmRestLeft_->topAnchor().constraintEqualTo(surfaceView_->topAnchor()),
        palmRestLeft_->bottomAnchor().constraintEqualTo(surfaceView_->bottomAnchor()),
        palmRestRight_->leadingAnchor().constraintEqualTo(surfaceView_->trailingAnchor(), 10),
        palmRestRight_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -10),
        palmRestRight_->topAnchor().constraintEqualTo(surfaceView_->topAnchor()),
        palmRestRight_->bottomAnchor().constraintEqualTo(surfaceView_->bottomAnchor()),
    };
    LayoutConstraint::activate(palmConstraints_);

    // The settings sit on the surface; the keyboard switch beside the close button.
    const auto speed = TrackpadSettingsControls::kSpeedControlSize;
    const auto scroll = TrackpadSettingsControls::kScrollControlSize;
    const auto toggle = TrackpadSettingsControls::kKeyboardToggleSize;
    auto& speedControl = *controls_->inputSpeedControl();
    auto& scrollControl = *controls_->scrollDirectionControl();
    auto& toggleContainer = *controls_->keyboardToggleContainer();
    // Made here rather than in buildViews because the speed control is placed relative to it. Its
    // look and action are set in configureGuideViews.
    guideHelpButton_ = View::make<platform::Button>(platform::ButtonType::system);
    guideHelpButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(guideHelpButton_);
    LayoutConstraint::activate({
        guideHelpButton_->leadingAnchor().constraintEqualTo(surfaceView_->leadingAnchor(), 12),
        guideHelpButton_->topAnchor().constraintEqualTo(surfaceView_->topAnchor(), 12),
        guideHelpButton_->widthAnchor().constraintEqualToConstant(28),
        guideHelpButton_->heightAnchor().constraintEqualToConstant(28),
        speedControl.leadingAnchor().constraintEqualTo(guideHelpButton_->trailingAnchor(), 8),
        speedControl.topAnchor().constraintEqualTo(surfaceView_->topAnchor(), 12),
        speedControl.widthAnchor().constraintEqualToConstant(speed.width),
        speedControl.heightAnchor().constraintEqualToConstant(speed.height),
        scrollControl.trailingAnchor().constraintEqualTo(surfaceView_->trailingAnchor(), -12),
        scrollControl.topAnchor().constraintEqualTo(surfaceView_->topAnchor(), 12),
        scrollControl.widthAnchor().constraintEqualToConstant(scroll.width),
        scrollControl.heightAnchor().constraintEqualToConstant(scroll.height),
        toggleContainer.trailingAnchor().constraintEqualTo(closeButton_->leadingAnchor(), -10),
        toggleContainer.topAnchor().constraintEqualTo(safe.topAnchor(), 8),
        toggleContainer.widthAnchor().constraintEqualToConstant(toggle.width),
        toggleContainer.heightAnchor().constraintEqualToConstant(toggle.height),
    });
}

// A primary button gets a white title on the red fill; the other buttons get grey on dark grey.
void TrackpadOverlayView::configureGuideButton(platform::Button& button, const std::string& title, bool primary) {
    button.setTitle(title);
    button.setTitleColor(primary ? Color::whiteColor() : Color::fromHex("#bbb8ba"));
    button.titleLabel().setFont(Font::system(13, FontWeight::semibold));
    button.setBackgroundColor(Color::fromHex(primary ? "#8d171b" : "#242427"));
    button.layer().cornerRadius = 8;
    button.setTranslatesAutoresizingMaskIntoConstraints(false);
}

void TrackpadOverlayView::configureGuideViews() {
    std::weak_ptr<TrackpadOverlayView> weak = self();
    auto& safe = safeAreaLayoutGuide();
    auto& help = *guideHelpButton_;
    help.setTitle("?");
    help.setTitleColor(Color::fromHex("#8a878a"));
    help.titleLabel().setFont(Font::system(14, FontWeight::semibold));
    help.setBackgroundColor(Color::fromHex("#111113"));
    help.layer().cornerRadius = 8;
    help.layer().borderWidth = 1;
    help.layer().borderColor = Color::fromHex("#302f32");
    help.setAlpha(0.62);
    help.setAccessibilityLabel("Open trackpad guide");

    // The overlay covers the whole view, starts hidden, and is modal for accessibility, so
    // assistive navigation stays inside the guide while it is shown.
    guideOverlay_ = plainView(Color::black().withAlpha(0.86));
    guideOverlay_->setHidden(true);
    guideOverlay_->setAccessibilityViewIsModal(true);
    guidePanel_ = plainView(Color::fromHex("#151517"));
    guidePanel_->layer().cornerRadius = 12;
    guidePanel_->layer().borderWidth = 1;
    guidePanel_->layer().borderColor = Color::fromHex("#353438");
    auto label = [](const Color& color, const Font& font) {
        auto l = View::make<platform::Label>();
        l->setTranslatesAutoresizingMaskIntoConstraints(false);
        l->setTextColor(color);
        l->setFont(font);
        return l;
    };
    guideStepLabel_ = label(Color::fromHex("#a92a2f"), Font::system(10, FontWeight::bold));
    guideTitleLabel_ = label(Color::whiteColor(), Font::system(23, FontWeight::bold));
    guideTitleLabel_->setAdjustsFontSizeToFitWidth(true);
    guideTitleLabel_->setMinimumScaleFactor(0.75);
    guideBodyLabel_ = label(Color::fromHex("#bbb8ba"), Font::system(14));
    // A value of 0 lets the body wrap to as many lines as the step needs.
    guideBodyLabel_->setNumberOfLines(0);
    guideSkipButton_ = View::make<platform::Button>(platform::ButtonType::system);
    guideBackButton_ = View::make<platform::Button>(platform::ButtonType::system);
    guideNextButton_ = View::make<platform::Button>(platform::ButtonType::system);
    configureGuideButton(*guideSkipButton_, "Skip", false);
    configureGuideButton(*guideBackButton_, "Back", false);
    configureGuideButton(*guideNextButton_, "Next", true);

    addSubview(guideOverlay_);
    guideOverlay_->addSubview(guidePanel_);
    for (auto& v : std::vector<platform::ViewPtr>{guideStepLabel_, guideSkipButton_, guideTitleLabel_, guideBodyLabel_,
                                                   guideBackButton_, guideNextButton_})
        guidePanel_->addSubview(v);

    // At priority 750 the preferred width of 480 gives way to the required 16-point safe-area
    // insets. Example: a safe width of 400 yields a 368-point panel.
    auto width = guidePanel_->widthAnchor().constraintEqualToConstant(480);
    width->setPriority(750);
    LayoutConstraint::activate({
        guideOverlay_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        guideOverlay_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        guideOverlay_->topAnchor().constraintEqualTo(topAnchor()),
        guideOverlay_->bottomAnchor().constraintEqualTo(bottomAnchor()),
        guidePanel_->centerXAnchor().constraintEqualTo(safe.centerXAnchor()),
        guidePanel_->centerYAnchor().constraintEqualTo(safe.centerYAnchor()),
        guidePanel_->leadingAnchor().constraintGreaterThanOrEqualTo(safe.leadingAnchor(), 16),
        guidePanel_->trailingAnchor().constraintLessThanOrEqualTo(safe.trailingAnchor(), -16),
        width,
        guideStepLabel_->leadingAnchor().constraintEqualTo(guidePanel_->leadingAnchor(), 20),
        guideStepLabel_->topAnchor().constraintEqualTo(guidePanel_->topAnchor(), 18),
        guideSkipButton_->trailingAnchor().constraintEqualTo(guidePanel_->trailingAnchor(), -12),
        guideSkipButton_->centerYAnchor().constraintEqualTo(guideStepLabel_->centerYAnchor()),
        guideSkipButton_->widthAnchor().constraintEqualToConstant(64),
        guideSkipButton_->heightAnchor().constraintEqualToConstant(32),
        guideTitleLabel_->leadingAnchor().constraintEqualTo(guidePanel_->leadingAnchor(), 20),
        guideTitleLabel_->trailingAnchor().constraintEqualTo(guidePanel_->trailingAnchor(), -20),
        guideTitleLabel_->topAnchor().constraintEqualTo(guideStepLabel_->bottomAnchor(), 10),
        guideBodyLabel_->leadingAnchor().constraintEqualTo(guidePanel_->leadingAnchor(), 20),
        guideBodyLabel_->trailingAnchor().constraintEqualTo(guidePanel_->trailingAnchor(), -20),
        guideBodyLabel_->topAnchor().constraintEqualTo(guideTitleLabel_->bottomAnchor(), 8),
        guideBackButton_->leadingAnchor().constraintEqualTo(guidePanel_->leadingAnchor(), 20),
        guideBackButton_->topAnchor().constraintEqualTo(guideBodyLabel_->bottomAnchor(), 18),
        guideBackButton_->bottomAnchor().constraintEqualTo(guidePanel_->bottomAnchor(), -18),
        guideBackButton_->widthAnchor().constraintEqualToConstant(92),
        guideBackButton_->heightAnchor().constraintEqualToConstant(40),
        guideNextButton_->trailingAnchor().constraintEqualTo(guidePanel_->trailingAnchor(), -20),
        guideNextButton_->centerYAnchor().constraintEqualTo(guideBackButton_->centerYAnchor()),
        guideNextButton_->widthAnchor().constraintEqualToConstant(118),
        guideNextButton_->heightAnchor().constraintEqualToConstant(40),
    });

    // Turns a member function into a button action that does nothing once the view is gone.
    auto on = [weak](void (TrackpadOverlayView::*fn)()) {
        return [weak, fn] {
            if (auto s = weak.lock()) ((*s).*fn)();
        };
    };
    guideHelpButton_->addTarget(platform::ControlEvent::touchUpInside, on(&TrackpadOverlayView::showGuide));
    guideSkipButton_->addTarget(platform::ControlEvent::touchUpInside, on(&TrackpadOverlayView::dismissGuide));
    guideBackButton_->addTarget(platform::ControlEvent::touchUpInside, on(&TrackpadOverlayView::previousGuideStep));
    guideNextButton_->addTarget(platform::ControlEvent::touchUpInside, on(&TrackpadOverlayView::nextGuideStep));
}

void TrackpadOverlayView::selectionHaptic() { platform::Haptics::shared()->selectionChanged(); }

// ---- presentation ----

void TrackpadOverlayView::beginPresentation(const std::string& desktopPlatform,
                                            const std::optional<std::string>& computerName, bool,
                                            TrackpadInputMode initialMode) {
    // Clearing the cached platform makes updateDesktopPlatform treat the incoming value as new, so
    // the deck and guide text are configured for it again.
    configuredDesktopPlatform_.clear();
    // A tablet gets its deck before the platform is set. The deck is then configured once with the
    // cleared value and once more by updateDesktopPlatform.
    if (isTablet()) ensureKeyboardDeck();
    updateDesktopPlatform(desktopPlatform);
    computerButton_->setComputer(computerName, true);
    activeInputMode_ = initialMode;
    // Controller mode has no segment of its own, so segment 0 is shown for it.
    modeControl_->setSelectedSegmentIndex(initialMode == TrackpadInputMode::controller ? 0 : int(initialMode));
    controls_->syncFromSettings();
    // The layout is forced before the guide check, so the guide appears over the final layout. The
    // guide is then posted for the next turn and only shows in trackpad mode.
    updateDeviceLayout(true);
    presentGuideIfNeeded();
}

void TrackpadOverlayView::endPresentation() {
    // Holds a strong reference so the view stays alive until this method returns, even if a reset
    // call drops its last other owner.
    auto keep = self();
    if (keyboardDeck_) keyboardDeck_->resetModifiers();
    releaseHeldNumpadKeys();
    // The gamepad is reset both before and after it is deactivated.
    gamepadView_->reset();
    if (gamepadView_->isControllerActive()) {
        gamepadView_->setControllerActive(false);
        gamepadView_->reset();
    }
    // Clearing the transition flag and re-enabling the control means a presentation that ends
    // mid-transition does not leave the mode control locked.
    isInputModeTransitioning_ = false;
    modeControl_->setUserInteractionEnabled(true);
    // Phones drop the deck between presentations. Tablets keep it, since beginPresentation makes
    // it for them anyway.
    if (!isTablet()) releaseKeyboardDeck();
}

void TrackpadOverlayView::releaseHeldNumpadKeys() { numpadView_->applicationWillResignActive(); }

void TrackpadOverlayView::updateDesktopPlatform(const std::string& platform) {
    // The lower-cased value is what gets compared, cached and read by the engine as the host's
    // platform. The deck, however, receives the caller's original spelling.
    std::string lower = platform;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (lower == configuredDesktopPlatform_) return;
    configuredDesktopPlatform_ = lower;
    if (keyboardDeck_) keyboardDeck_->configure(platform, true);
    // The last guide step depends on the platform, so an open guide is refreshed.
    if (isGuideShowing()) updateGuideContent();
}

// Releases any held three-finger drag and forgets every tracked touch. The engine keeps its
// system-gesture cooldown.
void TrackpadOverlayView::reset() { engine_->reset(); }

// ---- mode host ----

std::vector<platform::ViewPtr> TrackpadOverlayView::activeContentViews(TrackpadInputMode mode) const {
    // These are the views that fade during a mode change. A tablet trackpad with the combined
    // setting fades the keyboard and the surface together.
    switch (mode) {
    case TrackpadInputMode::keyboard: return {keyboardContainer_};
    case TrackpadInputMode::numpad: return {numpadView_};
    case TrackpadInputMode::controller: return {gamepadView_};
    case TrackpadInputMode::trackpad:
        if (isTablet() && settings_.combinedTrackpadEnabled) return {keyboardContainer_, surfaceView_};
        return {surfaceView_};
    }
    return {};
}

void TrackpadOverlayView::modeChanged() {
    // Changes are ignored until finishInputModeTransition clears this flag, and the control is
    // also disabled until then.
    if (isInputModeTransitioning_) return;
    // An index outside 0...3 falls back to the trackpad mode.
    const auto mode = trackpadInputModeFromRaw(modeControl_->selectedSegmentIndex()).value_or(TrackpadInputMode::trackpad);
    activeInputMode_ = mode;
    isInputModeTransitioning_ = true;
    modeControl_->setUserInteractionEnabled(false);
    // Ending gesture state first means a drag button held on the old surface is released before
    // the surface is hidden.
    reset();
    // Held modifiers and numpad keys are released unless the new mode is the one that owns them.
    if (mode != TrackpadInputMode::keyboard && keyboardDeck_) keyboardDeck_->resetModifiers();
    if (mode != TrackpadInputMode::numpad) releaseHeldNumpadKeys();
    if (mode == TrackpadInputMode::keyboard) ensureKeyboardDeck();
    selectionHaptic();
    gamepadView_->reset();
    // The forced layout runs with the transition flag set, so applyPlan leaves alphas alone and
    // the new content stays transparent.
    updateDeviceLayout(true);
    for (auto& v : activeContentViews(mode)) v->setAlpha(0);
    std::weak_ptr<TrackpadOverlayView> weak = self();
    // The target hears of the change on the next main-loop turn, after the new layout is in place.
    platform::MainLoop::main().post([weak, mode] {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidChangeInputMode(*s, mode);
    });
}

// Does nothing unless modeChanged started a transition, so extra calls are harmless.
void TrackpadOverlayView::finishInputModeTransition() {
    if (!isInputModeTransitioning_) return;
    // The layout pass runs while the flag still holds the new content transparent, so that the
    // animation below is what brings it in.
    updateDeviceLayout(true);
    isInputModeTransitioning_ = false;
    modeControl_->setUserInteractionEnabled(true);
    std::weak_ptr<TrackpadOverlayView> weak = self();
    platform::AnimationOptions options{platform::AnimationCurve::easeOut, true, true};
    platform::Animator::shared().animate(0.18, 0, options, [weak] {
        auto s = weak.lock();
        if (!s) return;
        // The fade-in runs over 0.18 s together with any pending layout changes.
        for (auto& v : s->activeContentViews(s->activeInputMode_)) v->setAlpha(1);
        s->layoutIfNeeded();
    });
}

void TrackpadOverlayView::keyboardToggleChanged(bool on) {
    // The engine is reset before the layout changes, as in modeChanged.
    reset();
    // Turning the toggle on makes the deck if it is missing. Turning it off resets the modifiers
    // but keeps the deck.
    if (on) ensureKeyboardDeck();
    else if (keyboardDeck_) keyboardDeck_->resetModifiers();
    selectionHaptic();
    updateDeviceLayout(true);
    std::weak_ptr<TrackpadOverlayView> weak = self();
    platform::AnimationOptions options{platform::AnimationCurve::easeInOut, true, true};
    // The forced layout only changes constraint constants. Running layoutIfNeeded inside the
    // animation is what animates the move.
    platform::Animator::shared().animate(0.2, 0, options, [weak] {
        if (auto s = weak.lock()) s->layoutIfNeeded();
    });
}

// The safe frame is in this view's coordinates. It is the safe input to planTrackpadLayout.
platform::Rect TrackpadOverlayView::safeFrame() const { return bounds().inset(safeAreaInsets()); }

void TrackpadOverlayView::layoutSubviews() {
    View::layoutSubviews();
    // The unforced call replans only when the size, safe insets or mode have changed. This keeps
    // every layout pass from reapplying the plan.
    updateDeviceLayout(false);
}

void TrackpadOverlayView::updateDeviceLayout(bool force) {
    const auto size = bounds().size;
    const auto insets = safeAreaInsets();
    // Example: a rotation changes the size and leads to a new plan, while a pass with the same
    // size, insets and mode returns here.
    if (!force && size == lastLayoutSize_ && insets == lastLayoutSafeAreaInsets_ && lastLayoutMode_ == activeInputMode_)
        return;
    lastLayoutSize_ = size;
    lastLayoutSafeAreaInsets_ = insets;
    lastLayoutMode_ = activeInputMode_;
    const auto plan = planTrackpadLayout({size, safeFrame(), isTablet(), activeInputMode_,
                                          settings_.combinedTrackpadEnabled});
    applyPlan(plan);
}

void TrackpadOverlayView::applyPlan(const TrackpadLayoutPlan& p) {
    // lastPlan_ keeps the most recently applied plan.
    lastPlan_ = p;
    modeControl_->setHidden(p.modeControlHidden);
    closeButton_->setAlpha(p.closeAlpha);
    gamepadTopConstraint_->setConstant(p.gamepadTop);
    gamepadLeadingConstraint_->setConstant(p.gamepadLeading);
    gamepadTrailingConstraint_->setConstant(p.gamepadTrailing);
    gamepadBottomConstraint_->setConstant(p.gamepadBottom);
    controls_->keyboardToggleContainer()->setHidden(p.keyboardToggleHidden);
    controls_->scrollDirectionControl()->setHidden(p.settingsHidden);
    controls_->inputSpeedControl()->setHidden(p.settingsHidden);
    guideHelpButton_->setHidden(p.settingsHidden);
    modeWidthConstraint_->setConstant(p.modeWidth);
    computerButton_->setHidden(p.computerHidden);

    const std::vector<ConstraintPtr> tabletSet{surfaceTopToKeyboardConstraint_, surfaceTabletWidthConstraint_,
                                               surfaceCenterXConstraint_};
    const std::vector<ConstraintPtr> phoneSet{surfaceTopToSafeConstraint_, surfacePhoneLeadingConstraint_,
                                              surfacePhoneTrailingConstraint_};
    // The unused set is deactivated before the other set is activated, so the conflicting surface
    // constraints are never active together.
    LayoutConstraint::deactivate(p.combined ? phoneSet : tabletSet);
    LayoutConstraint::activate(p.combined ? tabletSet : phoneSet);
    std::vector<ConstraintPtr> palms;
    // Only palm constraints whose state differs from the combined flag are toggled. Those already
    // in the right state are left alone.
    for (auto& c : palmConstraints_)
        if (c->isActive() != p.combined) palms.push_back(c);
    if (p.combined) LayoutConstraint::activate(palms);
    else LayoutConstraint::deactivate(palms);

    numpadView_->setHidden(p.numpadHidden);
    gamepadView_->setHidden(p.gamepadHidden);
    // The controller state changes only when it differs from the plan, and a gamepad that is
    // switched off is reset.
    if (gamepadView_->isControllerActive() != p.gamepadActive) {
        gamepadView_->setControllerActive(p.gamepadActive);
        if (!p.gamepadActive) gamepadView_->reset();
    }

    // In the combined layout the deck is made before the keyboard container is shown.
    if (p.ensureDeck) ensureKeyboardDeck();
    keyboardContainer_->setHidden(p.keyboardHidden);
    surfaceView_->setHidden(p.surfaceHidden);
    palmRestLeft_->setHidden(p.palmsHidden);
    palmRestRight_->setHidden(p.palmsHidden);
    // Optional fields are applied only when the plan set them, so the hidden kind keeps the
    // previous keyboard and computer-button sizes.
    if (p.keyboardTop) keyboardTopConstraint_->setConstant(*p.keyboardTop);
    if (p.keyboardHeight) keyboardHeightConstraint_->setConstant(*p.keyboardHeight);
    if (p.computerWidth) computerWidthConstraint_->setConstant(*p.computerWidth);

    // During a mode transition the new content stays at alpha 0 until finishInputModeTransition
    // fades it in.
    if (!isInputModeTransitioning_)
        for (auto& v : activeContentViews(activeInputMode_)) v->setAlpha(1);
}

// ---- deck hosting ----

void TrackpadOverlayView::ensureKeyboardDeck() {
    // Does nothing when a deck already exists, so every caller may call it freely.
    if (keyboardDeck_) return;
    std::weak_ptr<TrackpadOverlayView> weak = self();
    auto deck = View::make<RemoteKeyboardDeckView>();
    deck->onText = [weak](const std::string& text) {
        auto s = weak.lock();
        // Typed text reaches the target only while relaysDeckText is set. Key presses, key events
        // and resets are passed on regardless.
        if (!s || !s->relaysDeckText) return;
        if (auto d = s->target()) d->trackpadOverlayDidEnterText(*s, text);
    };
    deck->onKey = [weak](const std::string& key, const std::vector<std::string>& modifiers) {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidPressKey(*s, key, modifiers);
    };
    deck->onKeyEvent = [weak](const std::string& key, bool down, bool isRepeat) {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidChangeKey(*s, key, down, isRepeat);
    };
    deck->onReset = [weak] {
        if (auto s = weak.lock())
            if (auto d = s->target()) d->trackpadOverlayDidResetKeyboard(*s);
    };
    deck->setTranslatesAutoresizingMaskIntoConstraints(false);
    keyboardContainer_->addSubview(deck);
    // The deck fills the keyboard container, whose constraints applyPlan sets.
    LayoutConstraint::activate({
        deck->leadingAnchor().constraintEqualTo(keyboardContainer_->leadingAnchor()),
        deck->trailingAnchor().constraintEqualTo(keyboardContainer_->trailingAnchor()),
        deck->topAnchor().constraintEqualTo(keyboardContainer_->topAnchor()),
        deck->bottomAnchor().constraintEqualTo(keyboardContainer_->bottomAnchor()),
    });
    // The deck gets the lower-cased platform cached at this point, which is empty before the first
    // updateDesktopPlatform.
    deck->configure(configuredDesktopPlatform_, true);
    keyboardDeck_ = std::move(deck);
}

void TrackpadOverlayView::releaseKeyboardDeck() {
    if (!keyboardDeck_) return;
    // The member is emptied first, so ensureKeyboardDeck will build a new deck. Held modifiers are
    // released and callbacks cleared before the old deck leaves the hierarchy.
    auto deck = std::move(keyboardDeck_);
    deck->resetModifiers();
    deck->onText = nullptr;
    deck->onKey = nullptr;
    deck->onKeyEvent = nullptr;
    deck->onReset = nullptr;
    deck->removeFromSuperview();
}

// ---- guide ----

std::vector<TrackpadGuideStep> TrackpadOverlayView::guideSteps() const {
    // Three fixed steps come first. The fourth is chosen by substring on the lower-cased platform,
    // with mac checked before windows and a general step otherwise, so there are always four
    // steps.
    std::vector<TrackpadGuideStep> steps{
        {"Move and click",
         "Slide one finger to move the pointer. Tap once to click, or tap twice quickly to double-click."},
        {"Scroll and right-click",
         "Slide two fingers to scroll. Tap with two fingers to right-click. Choose the movement speed at upper-left "
         "and Natural or Inverted at upper-right."},
        {"Drag with three fingers",
         "Place three fingers on the trackpad, then move to drag a window, file, or selection. Lift to release."},
    };
    const auto& p = configuredDesktopPlatform_;
    if (p.find("mac") != std::string::npos)
        steps.push_back({"Mac gestures", "Swipe four fingers left or right to move between full-screen apps. Swipe "
                                         "up for Mission Control or down for the current app's windows."});
    else if (p.find("windows") != std::string::npos)
        steps.push_back({"Windows gestures", "Swipe four fingers left or right to move through open apps. Swipe up "
                                             "for Task View or down to show the desktop."});
    else
        steps.push_back({"More controls", "Use the Keys and 123 modes above for a full keyboard or numpad without "
                                          "leaving remote control."});
    return steps;
}

void TrackpadOverlayView::presentGuideIfNeeded() {
    // The guide opens automatically only in trackpad mode and only until it has been finished or
    // skipped once.
    if (activeInputMode_ != TrackpadInputMode::trackpad || defaults_->getBool(kGuideCompletedKey)) return;
    std::weak_ptr<TrackpadOverlayView> weak = self();
    // Posted so the guide opens after the current layout pass.
    platform::MainLoop::main().post([weak] {
        if (auto s = weak.lock()) s->showGuide();
    });
}

void TrackpadOverlayView::showGuide() {
    // The guide always starts at step 1. bringSubviewToFront keeps it above views added after it,
    // such as the deck.
    guideStepIndex_ = 0;
    updateGuideContent();
    guideOverlay_->setAlpha(0);
    guideOverlay_->setHidden(false);
    bringSubviewToFront(guideOverlay_.get());
    auto overlay = guideOverlay_;
    platform::Animator::shared().animate(0.2, [overlay] { overlay->setAlpha(1); });
}

void TrackpadOverlayView::updateGuideContent() {
    const auto steps = guideSteps();
    const int count = int(steps.size());
    // Clamping keeps the index valid even if the number of steps changes while the guide is open.
    // On the last step, Next reads "Done" and Skip is hidden.
    guideStepIndex_ = std::clamp(guideStepIndex_, 0, count - 1);
    const int number = guideStepIndex_ + 1;
    const auto& step = steps[std::size_t(guideStepIndex_)];
    guideStepLabel_->setText("TRACKPAD GUIDE  " + std::to_string(number) + " OF " + std::to_string(count));
    guideTitleLabel_->setText(step.title);
    guideBodyLabel_->setText(step.body);
    const bool last = number == count;
    guideBackButton_->setHidden(guideStepIndex_ == 0);
    guideNextButton_->setTitle(last ? "Done" : "Next");
    guideSkipButton_->setHidden(last);
    guideTitleLabel_->setAccessibilityLabel(std::to_string(number) + " of " + std::to_string(count) + ". " + step.title);
}

void TrackpadOverlayView::nextGuideStep() {
    // On the last step the button reads "Done", so it closes the guide instead of advancing.
    if (guideStepIndex_ >= int(guideSteps().size()) - 1) {
        dismissGuide();
        return;
    }
    ++guideStepIndex_;
    updateGuideContent();
    selectionHaptic();
}

void TrackpadOverlayView::previousGuideStep() {
    // Going back stops at step 1.
    guideStepIndex_ = std::max(guideStepIndex_ - 1, 0);
    updateGuideContent();
    selectionHaptic();
}

void TrackpadOverlayView::dismissGuide() {
    // Skip and Done both mark the guide completed, so it never opens on its own again. The help
    // button can still open it.
    defaults_->setBool(kGuideCompletedKey, true);
    auto overlay = guideOverlay_;
    platform::Animator::shared().animate(0.16, [overlay] { overlay->setAlpha(0); },
                                         [overlay](bool) {
                                             overlay->setHidden(true);
                                             overlay->setAlpha(1);
                                         });
}

// ---- touches and the gesture sink ----

void TrackpadOverlayView::touchesBegan(const platform::TouchSet& t, const platform::TouchEvent& e) {
    // The hooks pass the event's address because the engine's hooks take a pointer. The engine
    // ignores repeated calls for the same event.
    engine_->touchesBegan(t, &e);
}
void TrackpadOverlayView::touchesMoved(const platform::TouchSet& t, const platform::TouchEvent& e) {
    engine_->touchesMoved(t, &e);
}
void TrackpadOverlayView::touchesEnded(const platform::TouchSet& t, const platform::TouchEvent& e) {
    engine_->touchesEnded(t, &e);
}
void TrackpadOverlayView::touchesCancelled(const platform::TouchSet& t, const platform::TouchEvent& e) {
    engine_->touchesCancelled(t, &e);
}
bool TrackpadOverlayView::gestureRecognizerShouldBegin(platform::GestureRecognizer& r) {
    // Only the engine's four-finger pan may begin, and only under the engine's platform,
    // visibility and hit-area conditions.
    return engine_->gestureRecognizerShouldBegin(r);
}

// Each sink report goes to the target only when one is set. Otherwise it is dropped, while the
// engine's state still changes.
void TrackpadOverlayView::trackpadContactChanged(bool active, int fingers, platform::Point v) {
    if (auto d = target()) d->trackpadOverlayDidChangeContactActive(*this, active, fingers, v);
}
void TrackpadOverlayView::trackpadPointerMoved(platform::Point delta) {
    if (auto d = target()) d->trackpadOverlayDidMovePointerBy(*this, delta);
}
void TrackpadOverlayView::trackpadScrolled(platform::Point delta) {
    if (auto d = target()) d->trackpadOverlayDidScrollBy(*this, delta);
}
void TrackpadOverlayView::trackpadClicked(std::string_view button) {
    if (auto d = target()) d->trackpadOverlayDidClickButton(*this, std::string(button));
}
void TrackpadOverlayView::trackpadDragButtonChanged(bool down) {
    if (auto d = target()) d->trackpadOverlayDidChangeDragButtonDown(*this, down);
}
void TrackpadOverlayView::trackpadKeyChord(std::string_view key, const std::vector<std::string>& modifiers) {
    // System-gesture chords arrive at the target through the same key-press callback as deck key
    // presses.
    if (auto d = target()) d->trackpadOverlayDidPressKey(*this, std::string(key), modifiers);
}

} // namespace quorvellan
