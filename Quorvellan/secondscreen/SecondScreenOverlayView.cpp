/*
 * Full-screen overlay that shows the second-screen video over a placeholder desktop, with an edge
 * handle that opens a menu card for choosing trackpad or pencil input and for exiting.
 * beginPresentation resets the engine, sets its display descriptor and opens its video intake;
 * revealStream hides the placeholder; endPresentation clears touch state and closes the intake
 * before resetting. While the stream is active, a repeating timer samples the picture's luminance
 * under the handle and switches the handle between light and dark ink. Touches go either to the
 * engine as normalised pencil events or to a gesture engine whose trackpad reports are forwarded
 * to the delegate.
 */
#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"

#include "Quorvellan/input/DesktopPlatform.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/media/VideoDisplayView.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Touch.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using namespace platform;

namespace {
Color hex(const char* h) { return Color::fromHex(h); }
void haptic(ImpactStyle s) { Haptics::shared()->impactOccurred(s); }
// Main-loop media time in seconds; times pencil taps.
double now() { return MainLoop::main().clock().mediaTime(); }

// Builds a label with autoresizing constraints off, so setupView must give it explicit
// constraints.
std::shared_ptr<Label> label(const std::string& text, const Color& color, const Font& font) {
    auto l = View::make<Label>();
    l->setText(text);
    l->setTextColor(color);
    l->setFont(font);
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    return l;
}

std::shared_ptr<View> plain(const Color& background) {
    auto v = View::make<View>();
    v->setBackgroundColor(background);
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

// Appended to every placeholder subtitle; the leading newline puts it on its own line.
constexpr const char* kSubLabelSuffix = "\nDIRECT USB  ·  SECURE SESSION";
// Handle opacity with the card closed and open; hideMenuCard and the contrast fade both return to
// the resting value.
constexpr double kHandleRestingAlpha = 0.74;
constexpr double kHandleOpenAlpha = 0.96;
} // namespace

// Any mode other than trackpad gets the pencil title.
const char* secondScreenTouchModeTitle(SecondScreenTouchMode mode) {
    return mode == SecondScreenTouchMode::trackpad ? "Trackpad" : "Apple Pencil";
}

// Starts from the stock trackpad tuning and changes only the pointer-decision settings, cancel
// handling and the hit margin.
TrackpadGestureTuning secondScreenGestureTuning() {
    TrackpadGestureTuning t = TrackpadGestureTuning::trackpad();
    // An undecided finger becomes a pointer once 0.07 s have passed since the sequence began, or
    // once the gathered movement exceeds 5 pt (strictly: the engine compares with >=).
    t.pointerDecisionDistance = std::nextafter(5.0, 6.0);
    t.pointerDecisionDelay = 0.07;
    t.pointerDecisionSlowDistance = 0;
    t.pointerDecisionCountsAsMove = false;
    t.anyCancelEndsGesture = true;
    // The handle and the card keep their own touches; the rest of the overlay is the surface.
    t.hitMargin = 0;
    return t;
}

// The gesture engine takes this view in two roles plus the overlay's tuning; setSink then makes
// the view receive its trackpad reports.
SecondScreenOverlayView::SecondScreenOverlayView(std::shared_ptr<VideoSink> sink)
    : engine_(std::move(sink)), gestures_(*this, *this, secondScreenGestureTuning()) {
    gestures_.setSink(this);
}

// Invalidates the contrast timer; its closure holds only a weak pointer in any case.
SecondScreenOverlayView::~SecondScreenOverlayView() { stopContrastTimer(); }

// Subviews are built here and not in the constructor, because setupView needs shared() for its
// weak self captures.
void SecondScreenOverlayView::didMake() { setupView(); }

// Stacks, bottom to top, the placeholder desktop, the video container, the touch dot, the trigger
// and the menu card, so the trigger and card draw over the video. The placeholder and container
// ignore touches, leaving them to the overlay.
void SecondScreenOverlayView::setupView() {
    setBackgroundColor(hex("#0b0e14"));
    setMultipleTouchEnabled(true);
    // This pan only begins when gestureRecognizerShouldBegin allows it.
    addGestureRecognizer(gestures_.fourFingerPanRecognizer());

    desktopBackground = plain(hex("#0d1117"));
    desktopBackground->setUserInteractionEnabled(false);
    addSubview(desktopBackground);

    videoContainerView = plain(Color::clear());
    videoContainerView->setUserInteractionEnabled(false);
    addSubview(videoContainerView);
    // The engine's display view becomes a subview of the container, sized to its bounds.
    engine_.attach(*videoContainerView);

    simulatedMenuBar = plain(Color::black().withAlpha(0.65));
    desktopBackground->addSubview(simulatedMenuBar);
    auto logo = label("TV", hex("#0a84ff"), Font::system(12, FontWeight::heavy));
    auto barTitle = label("Tolvaren Second Screen", Color::whiteColor(), Font::system(12, FontWeight::bold));
    auto usb = label("USB", hex("#30d158"), Font::monospacedDigitSystem(11, FontWeight::bold));
    simulatedMenuBar->addSubview(logo);
    simulatedMenuBar->addSubview(barTitle);
    simulatedMenuBar->addSubview(usb);

    simulatedWindow = plain(hex("#161b22"));
    simulatedWindow->layer().cornerRadius = 12;
    simulatedWindow->layer().borderWidth = 1;
    simulatedWindow->layer().borderColor = hex("#30363d");
    simulatedWindow->layer().shadowColor = Color::black();
    simulatedWindow->layer().shadowOpacity = 0.5;
    simulatedWindow->layer().shadowRadius = 16;
    simulatedWindow->layer().shadowOffset = {0, 8};
    desktopBackground->addSubview(simulatedWindow);
    auto titleBar = plain(hex("#21262d"));
    titleBar->layer().cornerRadius = 12;
    titleBar->layer().maskedCorners = CornerMask::top;
    simulatedWindow->addSubview(titleBar);
    auto dots = View::make<StackView>();
    dots->setAxis(LayoutAxis::horizontal);
    dots->setSpacing(6);
    dots->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (const char* c : {"#ff5f56", "#ffbd2e", "#27c93f"}) {
        auto d = plain(hex(c));
        d->layer().cornerRadius = 5;
        d->widthAnchor().constraintEqualToConstant(10)->setActive(true);
        d->heightAnchor().constraintEqualToConstant(10)->setActive(true);
        dots->addArrangedSubview(d);
    }
    titleBar->addSubview(dots);
    auto secure = label("SECURE DISPLAY SESSION", hex("#c9d1d9"), Font::system(12, FontWeight::semibold));
    titleBar->addSubview(secure);
    streamLoadingIndicator = View::make<ActivityIndicator>();
    streamLoadingIndicator->setColor(hex("#0a84ff"));
    streamLoadingIndicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    simulatedWindow->addSubview(streamLoadingIndicator);
    simulatedTitleLabel = label("Connecting Second Screen", Color::whiteColor(), Font::system(18, FontWeight::bold));
    simulatedTitleLabel->setTextAlignment(TextAlignment::center);
    simulatedWindow->addSubview(simulatedTitleLabel);
    simulatedSubLabel = label(std::string("Waiting for the desktop video stream…") + kSubLabelSuffix, hex("#8b949e"),
                              Font::system(13, FontWeight::medium));
    simulatedSubLabel->setTextAlignment(TextAlignment::center);
    simulatedSubLabel->setNumberOfLines(0);
    simulatedWindow->addSubview(simulatedSubLabel);

    touchFeedbackDot = View::make<View>();
    touchFeedbackDot->setBackgroundColor(hex("#0a84ff").withAlpha(0.25));
    touchFeedbackDot->layer().borderWidth = 2;
    touchFeedbackDot->layer().borderColor = hex("#0a84ff");
    touchFeedbackDot->layer().cornerRadius = 18;
    touchFeedbackDot->setHidden(true);
    touchFeedbackDot->setUserInteractionEnabled(false);
    addSubview(touchFeedbackDot);
    // Starts hidden at the origin at its 36-point resting size.
    parkDot();

    floatingTriggerView = View::make<View>();
    floatingTriggerView->setBackgroundColor(Color::clear());
    floatingTriggerView->setFrame({0, 0, 52, 72});
    floatingTriggerView->setIsAccessibilityElement(true);
    floatingTriggerView->setAccessibilityLabel("Open Second Screen controls");
    floatingTriggerView->setAccessibilityTraits(AccessibilityTraits::button);
    floatingEdgeHandle = View::make<View>();
    floatingEdgeHandle->layer().cornerRadius = 4;
    floatingEdgeHandle->layer().borderWidth = 0.75;
    floatingEdgeHandle->setAlpha(kHandleRestingAlpha);
    floatingEdgeHandle->setUserInteractionEnabled(false);
    // The 8x40 handle sits 2 points inside the trigger's right edge and is centred vertically: x =
    // 52 - 2 - 8 = 42, y = (72 - 40) / 2 = 16.
    floatingEdgeHandle->setFrame({52 - 2 - 8, (72 - 40) / 2.0, 8, 40});
    floatingTriggerView->addSubview(floatingEdgeHandle);
    // The stream is not yet active, so the early return in applyFloatingHandleContrast is skipped
    // and the light colours are applied.
    applyFloatingHandleContrast(false, false);
    // Weak, so closures held by recognisers, buttons and timers never keep the overlay alive.
    std::weak_ptr<SecondScreenOverlayView> weak = std::static_pointer_cast<SecondScreenOverlayView>(shared());
    floatingTapRecognizer = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (g.state() != GestureRecognizerState::ended) return;
        if (auto self = weak.lock()) self->handleFloatingTap();
    });
    // A recognised tap cancels its touches in the trigger view.
    floatingTapRecognizer->setCancelsTouchesInView(true);
    floatingTriggerView->addGestureRecognizer(floatingTapRecognizer);
    addSubview(floatingTriggerView);

    floatingMenuCard = View::make<BlurEffectView>(BlurEffectStyle::dark);
    floatingMenuCard->layer().cornerRadius = 16;
    floatingMenuCard->setClipsToBounds(true);
    floatingMenuCard->layer().borderWidth = 1;
    floatingMenuCard->layer().borderColor = Color::white(1, 0.22);
    // Hidden at alpha 0 until showMenuCard; isMenuCardOpen needs it both visible and above 0.05
    // alpha.
    floatingMenuCard->setAlpha(0);
    floatingMenuCard->setHidden(true);
    // The card keeps this 330x164 size; updateMenuCardPosition moves only its origin.
    floatingMenuCard->setFrame({0, 0, 330, 164});
    menuMainStack = View::make<StackView>();
    menuMainStack->setAxis(LayoutAxis::vertical);
    menuMainStack->setSpacing(10);
    menuMainStack->setAlignment(StackAlignment::fill);
    menuMainStack->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& content = *floatingMenuCard->contentView();
    content.addSubview(menuMainStack);

    auto topRow = View::make<StackView>();
    topRow->setAxis(LayoutAxis::horizontal);
    topRow->setSpacing(8);
    topRow->setAlignment(StackAlignment::center);
    auto statusGroup = View::make<StackView>();
    statusGroup->setAxis(LayoutAxis::horizontal);
    statusGroup->setSpacing(5);
    statusGroup->setAlignment(StackAlignment::center);
    hudStatusDot = plain(hex("#30d158"));
    hudStatusDot->layer().cornerRadius = 3.5;
    hudStatusDot->widthAnchor().constraintEqualToConstant(7)->setActive(true);
    hudStatusDot->heightAnchor().constraintEqualToConstant(7)->setActive(true);
    hudStatusBadge = label("SECOND SCREEN", hex("#f2f2f7"), Font::system(11, FontWeight::heavy));
    statusGroup->addArrangedSubview(hudStatusDot);
    statusGroup->addArrangedSubview(hudStatusBadge);
    auto spacer = View::make<View>();
    spacer->setContentHuggingPriority(250, LayoutAxis::horizontal);
    hudResolutionLabel = label("Retina 2.0x", hex("#e5e5ea"), Font::system(11, FontWeight::semibold));
    hudCollapseButton = View::make<Button>(ButtonType::system);
    hudCollapseButton->setTitle(std::string("Close"));
    hudCollapseButton->setAccessibilityLabel("Close Second Screen controls");
    hudCollapseButton->setTitleColor(Color::white(1, 0.7));
    hudCollapseButton->titleLabel().setFont(Font::system(12, FontWeight::heavy));
    hudCollapseButton->setBackgroundColor(Color::white(1, 0.08));
    hudCollapseButton->layer().cornerRadius = 6;
    hudCollapseButton->setContentEdgeInsets({3, 8, 3, 8});
    topRow->addArrangedSubview(statusGroup);
    topRow->addArrangedSubview(spacer);
    topRow->addArrangedSubview(hudResolutionLabel);
    topRow->addArrangedSubview(hudCollapseButton);
    menuMainStack->addArrangedSubview(topRow);

    auto divider = View::make<View>();
    divider->setBackgroundColor(Color::white(1, 0.12));
    divider->heightAnchor().constraintEqualToConstant(1)->setActive(true);
    menuMainStack->addArrangedSubview(divider);

    modeSegmentContainer = View::make<View>();
    modeSegmentContainer->setBackgroundColor(Color::white(1, 0.08));
    modeSegmentContainer->layer().cornerRadius = 8;
    modeSegmentContainer->setClipsToBounds(true);
    auto modes = View::make<StackView>();
    modes->setAxis(LayoutAxis::horizontal);
    modes->setSpacing(2);
    modes->setDistribution(StackDistribution::fillEqually);
    modes->setTranslatesAutoresizingMaskIntoConstraints(false);
    trackpadModeButton = View::make<Button>(ButtonType::system);
    pencilModeButton = View::make<Button>(ButtonType::system);
    // touchModes_ order, 0 trackpad and 1 pencil, is the same as currentTouchModeIndex_ and
    // setTouchMode use.
    trackpadModeButton->setTitle(std::string(touchModes_[0]));
    pencilModeButton->setTitle(std::string(touchModes_[1]));
    for (auto& b : {trackpadModeButton, pencilModeButton}) {
        b->layer().cornerRadius = 6;
        b->setContentEdgeInsets({5, 10, 5, 10});
        modes->addArrangedSubview(b);
    }
    modeSegmentContainer->addSubview(modes);
    menuMainStack->addArrangedSubview(modeSegmentContainer);

    auto hint = label("Tap to click  •  Two-finger tap to right-click  •  Three fingers to drag", Color::white(1, 0.58),
                      Font::system(9, FontWeight::medium));
    hint->setTextAlignment(TextAlignment::center);
    hint->setAdjustsFontSizeToFitWidth(true);
    hint->setMinimumScaleFactor(0.76);
    menuMainStack->addArrangedSubview(hint);

    hudCloseButton = View::make<Button>(ButtonType::system);
    hudCloseButton->setTitle(std::string("Exit Second Screen"));
    hudCloseButton->setTitleColor(hex("#ff453a"));
    hudCloseButton->titleLabel().setFont(Font::system(12, FontWeight::heavy));
    hudCloseButton->setBackgroundColor(hex("#ff453a").withAlpha(0.16));
    hudCloseButton->layer().cornerRadius = 7;
    hudCloseButton->setContentEdgeInsets({6, 12, 6, 12});
    menuMainStack->addArrangedSubview(hudCloseButton);
    addSubview(floatingMenuCard);

    hudCollapseButton->addTarget(ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->collapseTapped();
    });
    trackpadModeButton->addTarget(ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->setTouchMode(0);
    });
    pencilModeButton->addTarget(ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->setTouchMode(1);
    });
    hudCloseButton->addTarget(ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->closeTapped();
    });
    // Paints the selected mode before the card is first shown.
    updateModeButtonsUI();

    auto& bg = *desktopBackground;
    auto& win = *simulatedWindow;
    // Preferred 440-point width at high but not required priority, so the cap of superview width
    // minus 40 wins on narrow screens: a 400-point view gives a 360-point window.
    auto windowWidth = win.widthAnchor().constraintEqualToConstant(440);
    windowWidth->setPriority(LayoutPriority::defaultHigh);
    LayoutConstraint::activate({
        bg.leadingAnchor().constraintEqualTo(leadingAnchor()), bg.trailingAnchor().constraintEqualTo(trailingAnchor()),
        bg.topAnchor().constraintEqualTo(topAnchor()), bg.bottomAnchor().constraintEqualTo(bottomAnchor()),
        videoContainerView->leadingAnchor().constraintEqualTo(leadingAnchor()),
        videoContainerView->trailingAnchor().constraintEqualTo(trailingAnchor()),
        videoContainerView->topAnchor().constraintEqualTo(topAnchor()),
        videoContainerView->bottomAnchor().constraintEqualTo(bottomAnchor()),
        simulatedMenuBar->leadingAnchor().constraintEqualTo(bg.leadingAnchor()),
        simulatedMenuBar->trailingAnchor().constraintEqualTo(bg.trailingAnchor()),
        simulatedMenuBar->topAnchor().constraintEqualTo(bg.topAnchor()),
        simulatedMenuBar->heightAnchor().constraintEqualToConstant(26),
        logo->leadingAnchor().constraintEqualTo(simulatedMenuBar->leadingAnchor(), 14),
        logo->centerYAnchor().constraintEqualTo(simulatedMenuBar->centerYAnchor()),
        barTitle->leadingAnchor().constraintEqualTo(logo->trailingAnchor(), 8),
        barTitle->centerYAnchor().constraintEqualTo(simulatedMenuBar->centerYAnchor()),
        usb->trailingAnchor().constraintEqualTo(simulatedMenuBar->trailingAnchor(), -14),
        usb->centerYAnchor().constraintEqualTo(simulatedMenuBar->centerYAnchor()),
        win.centerXAnchor().constraintEqualTo(bg.centerXAnchor()),
        win.centerYAnchor().constraintEqualTo(bg.centerYAnchor(), 10),
        win.heightAnchor().constraintEqualToConstant(220), windowWidth,
        win.widthAnchor().constraintLessThanOrEqualTo(bg.widthAnchor(), 1, -40),
        titleBar->leadingAnchor().constraintEqualTo(win.leadingAnchor()),
        titleBar->trailingAnchor().constraintEqualTo(win.trailingAnchor()),
        titleBar->topAnchor().constraintEqualTo(win.topAnchor()), titleBar->heightAnchor().constraintEqualToConstant(32),
        dots->leadingAnchor().constraintEqualTo(titleBar->leadingAnchor(), 12),
        dots->centerYAnchor().constraintEqualTo(titleBar->centerYAnchor()),
        secure->centerXAnchor().constraintEqualTo(titleBar->centerXAnchor()),
        secure->centerYAnchor().constraintEqualTo(titleBar->centerYAnchor()),
        streamLoadingIndicator->centerXAnchor().constraintEqualTo(win.centerXAnchor()),
        streamLoadingIndicator->topAnchor().constraintEqualTo(titleBar->bottomAnchor(), 22),
        simulatedTitleLabel->topAnchor().constraintEqualTo(streamLoadingIndicator->bottomAnchor(), 12),
        simulatedTitleLabel->leadingAnchor().constraintEqualTo(win.leadingAnchor(), 16),
        simulatedTitleLabel->trailingAnchor().constraintEqualTo(win.trailingAnchor(), -16),
        simulatedSubLabel->topAnchor().constraintEqualTo(simulatedTitleLabel->bottomAnchor(), 12),
        simulatedSubLabel->leadingAnchor().constraintEqualTo(win.leadingAnchor(), 16),
        simulatedSubLabel->trailingAnchor().constraintEqualTo(win.trailingAnchor(), -16),
        menuMainStack->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 14),
        menuMainStack->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -14),
        menuMainStack->topAnchor().constraintEqualTo(content.topAnchor(), 12),
        menuMainStack->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -12),
        modes->leadingAnchor().constraintEqualTo(modeSegmentContainer->leadingAnchor(), 2),
        modes->trailingAnchor().constraintEqualTo(modeSegmentContainer->trailingAnchor(), -2),
        modes->topAnchor().constraintEqualTo(modeSegmentContainer->topAnchor(), 2),
        modes->bottomAnchor().constraintEqualTo(modeSegmentContainer->bottomAnchor(), -2),
    });
}

// MARK: presentation

void SecondScreenOverlayView::beginPresentation() {
    // The stream is cleared and its pixel limit set from this view's size before the intake opens,
    // so the first packet from the link's thread meets the new limit.
    engine_.reset();
    updatePresentation(SecondScreenEngine::currentNativeDisplayDescriptor(bounds().size, std::nullopt));
    // From now on the link's thread hands video straight to the engine.
    engine_.videoIntake()->setOpen(true);
    simulatedWindow->setHidden(false);
    simulatedMenuBar->setHidden(false);
    streamLoadingIndicator->startAnimating();
    // Shows the placeholder in its not-active state until a later active update or revealStream.
    updateConnectionState(false, std::string("Starting the USB display…"));
    updateModeButtonsUI();
    hideMenuCard(false);
}

// Active resumes contrast sampling from light ink; inactive stops sampling, forgets the ink choice
// and tints the handle with the status colour. The inactive title reads Reconnecting when the
// message contains "disconnect" in any case, Connecting otherwise.
void SecondScreenOverlayView::updateConnectionState(bool active, const std::optional<std::string>& message) {
    streamIsActive_ = active;
    const Color status = active ? hex("#30d158") : hex("#ff9f0a");
    if (active) {
        // After an inactive phase the ink choice is empty, so this light ink is applied rather
        // than skipped by the early return.
        applyFloatingHandleContrast(false, false);
        startFloatingHandleContrastSampling();
    } else {
        stopContrastTimer();
        floatingHandleUsesDarkInk_.reset();
        floatingEdgeHandle->setBackgroundColor(status.withAlpha(210.0 / 255.0));
        floatingEdgeHandle->layer().borderColor = Color::black().withAlpha(150.0 / 255.0);
        floatingEdgeHandle->setNeedsDisplay();
    }
    hudStatusDot->setBackgroundColor(status);
    if (!active) {
        hudStatusBadge->setText("USB RECONNECTING");
        simulatedWindow->setHidden(false);
        simulatedMenuBar->setHidden(false);
        std::string lower = message.value_or("");
        // Goes through unsigned char so std::tolower stays defined for bytes above 127.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        simulatedTitleLabel->setText(lower.find("disconnect") != std::string::npos ? "Reconnecting Second Screen"
                                                                                  : "Connecting Second Screen");
        simulatedSubLabel->setText(message.value_or("Waiting for the USB connection…") + kSubLabelSuffix);
        streamLoadingIndicator->startAnimating();
    } else {
        hudStatusBadge->setText("SECOND SCREEN");
        simulatedTitleLabel->setText("Connecting Second Screen");
        // Only before a format description exists does the active placeholder return to a loading
        // state.
        if (!engine_.formatDescription()) {
            simulatedSubLabel->setText(message.value_or("Waiting for the desktop video stream…") + kSubLabelSuffix);
            streamLoadingIndicator->startAnimating();
        }
    }
}

// Besides the label, this sets the engine's pixel limit, so the stream is accepted only up to this
// descriptor rounded to whole macroblocks.
void SecondScreenOverlayView::updatePresentation(const NativeDisplayDescriptor& d) {
    hudResolutionLabel->setText(std::to_string(d.width) + "×" + std::to_string(d.height) + " @ " +
                                std::to_string(d.framerate) + "Hz");
    engine_.setDisplayDescriptor(d);
    engine_.updateLayout(videoContainerView->bounds());
}

// Marks the stream active, which starts contrast sampling, then hides the placeholder so only
// video shows.
void SecondScreenOverlayView::revealStream() {
    updateConnectionState(true, std::nullopt);
    streamLoadingIndicator->stopAnimating();
    simulatedWindow->setHidden(true);
    simulatedMenuBar->setHidden(true);
}

// Clears all touch state so no stroke or gesture carries into the next presentation; pencilTouch_
// is dropped without sending "up".
void SecondScreenOverlayView::endPresentation() {
    streamIsActive_ = false;
    stopContrastTimer();
    hideMenuCard(false);
    resetTrackpadGestureState();
    parkDot();
    pencilTouch_ = nullptr;
    lastGestureCentroid_.reset();
    swallowedTouches_.clear();
    // Video goes back to the main thread's road (which drops it or reopens the mode) before the reset.
    engine_.videoIntake()->setOpen(false);
    engine_.reset();
}

// MARK: chrome

bool SecondScreenOverlayView::isMenuCardOpen() const { return !floatingMenuCard->isHidden() && floatingMenuCard->alpha() > 0.05; }

// Keeps the engine's view matched to the container, then pins the trigger to the right edge with
// its centre 34% down the safe-area height: with h 1000, top inset 24 and bottom 20, y = 24 + 956
// × 0.34 = 349.04.
void SecondScreenOverlayView::layoutSubviews() {
    View::layoutSubviews();
    engine_.updateLayout(videoContainerView->bounds());
    const double w = bounds().width(), h = bounds().height();
    // Skipped while bounds are zero, before the first real layout.
    if (w == 0 || h == 0) return;
    const EdgeInsets insets = safeAreaInsets();
    const double triggerWidth = floatingTriggerView->bounds().width();
    floatingTriggerView->setCenter({w - triggerWidth * 0.5, insets.top + std::max(h - insets.top - insets.bottom, 0.0) * 0.34});
    if (isMenuCardOpen()) updateMenuCardPosition();
}

// Puts the card 10 points beside the trigger on the side facing the centre, centred on it
// vertically, then clamps it inside the safe area, using margins of 22 top and left or 16 + 6
// right and bottom where an inset is zero. With W 1024, card width 330 and trigger from 972 to
// 1024: x = 972 - 330 - 10 = 632, within 22..672.
void SecondScreenOverlayView::updateMenuCardPosition() {
    const double w = floatingMenuCard->bounds().width(), h = floatingMenuCard->bounds().height();
    const Rect f = floatingTriggerView->frame();
    const double W = bounds().width(), H = bounds().height();
    double x = floatingTriggerView->center().x < W * 0.5 ? f.maxX() + 10 : f.minX() - w - 10;
    double y = f.midY() - h * 0.5;
    const EdgeInsets in = safeAreaInsets();
    const double minTop = in.top > 0 ? in.top + 6 : 22;
    const double minLeft = in.left > 0 ? in.left + 6 : 22;
    const double maxX = W - (in.right > 0 ? in.right : 16) - w - 6;
    const double maxY = H - (in.bottom > 0 ? in.bottom : 16) - h - 6;
    x = std::min(maxX, std::max(minLeft, x));
    y = std::min(maxY, std::max(minTop, y));
    // Placed by frame under an identity transform, so a running scale does not skew the frame.
    const AffineTransform t = floatingMenuCard->transform();
    floatingMenuCard->setTransform({});
    floatingMenuCard->setFrame({x, y, w, h});
    floatingMenuCard->setTransform(t);
}

// Index 0 is the trackpad button and 1 the pencil button, the order of touchModes_.
void SecondScreenOverlayView::updateModeButtonsUI() {
    for (int i = 0; i < 2; ++i) {
        auto& b = i == 0 ? trackpadModeButton : pencilModeButton;
        const bool selected = currentTouchModeIndex_ == i;
        b->setBackgroundColor(selected ? Color::white(1, 0.22) : Color::clear());
        b->setTitleColor(selected ? Color::whiteColor() : hex("#8e8e93"));
        b->titleLabel().setFont(Font::system(11, selected ? FontWeight::heavy : FontWeight::medium));
    }
}

// Refreshes the buttons and places the card while it is still hidden, then shows it; when animated
// it springs from 90% scale and alpha 0.
void SecondScreenOverlayView::showMenuCard(bool animated) {
    updateModeButtonsUI();
    updateMenuCardPosition();
    floatingMenuCard->setHidden(false);
    floatingEdgeHandle->setAlpha(kHandleOpenAlpha);
    haptic(ImpactStyle::light);
    if (animated) {
        floatingMenuCard->setAlpha(0);
        floatingMenuCard->setTransform(AffineTransform::scale(0.9, 0.9));
        // The animation closure holds the card, not the overlay.
        auto card = floatingMenuCard;
        Animator::shared().animateWithSpring(0.28, 0, 0.82, 0.5, {AnimationCurve::easeOut, true}, [card] {
            card->setAlpha(1);
            card->setTransform({});
        });
    } else {
        floatingMenuCard->setAlpha(1);
        floatingMenuCard->setTransform({});
    }
}

// Unanimated, both steps run at once, so isMenuCardOpen is false on return; the finish step always
// hides the card and clears its scale.
void SecondScreenOverlayView::hideMenuCard(bool animated) {
    auto card = floatingMenuCard;
    auto handle = floatingEdgeHandle;
    auto changes = [card, handle] {
        card->setAlpha(0);
        card->setTransform(AffineTransform::scale(0.92, 0.92));
        handle->setAlpha(kHandleRestingAlpha);
    };
    auto finish = [card](bool) {
        card->setHidden(true);
        card->setTransform({});
    };
    if (animated) {
        Animator::shared().animate(0.22, 0, {AnimationCurve::easeIn, true}, changes, finish);
    } else {
        changes();
        finish(true);
    }
}

// With the stream active, repeating the current ink does nothing, so each periodic sample redraws
// only on a change; with it inactive the colours are always reapplied. Animated changes fade the
// handle in from 0 to its resting alpha unless the card is open.
void SecondScreenOverlayView::applyFloatingHandleContrast(bool useDarkInk, bool animated) {
    if (streamIsActive_ && floatingHandleUsesDarkInk_ == useDarkInk) return;
    floatingHandleUsesDarkInk_ = useDarkInk;
    if (useDarkInk) {
        floatingEdgeHandle->setBackgroundColor(Color::rgba(8 / 255.0, 10 / 255.0, 14 / 255.0, 220 / 255.0));
        floatingEdgeHandle->layer().borderColor = Color::white(1, 130 / 255.0);
    } else {
        floatingEdgeHandle->setBackgroundColor(Color::white(1, 230 / 255.0));
        floatingEdgeHandle->layer().borderColor = Color::black().withAlpha(155 / 255.0);
    }
    floatingEdgeHandle->setNeedsDisplay();
    if (animated && !isMenuCardOpen()) {
        Animator::shared().removeAllAnimations(floatingEdgeHandle.get());
        floatingEdgeHandle->setAlpha(0);
        auto handle = floatingEdgeHandle;
        Animator::shared().animate(0.12, [handle] { handle->setAlpha(kHandleRestingAlpha); });
    }
}

// Does nothing when inactive or already running, so repeated activations never stack timers;
// samples once immediately, then every 0.45 s.
void SecondScreenOverlayView::startFloatingHandleContrastSampling() {
    if (!streamIsActive_ || floatingHandleContrastTimer_) return;
    sampleFloatingHandleContrast();
    std::weak_ptr<SecondScreenOverlayView> weak = std::static_pointer_cast<SecondScreenOverlayView>(shared());
    floatingHandleContrastTimer_ = MainLoop::main().scheduleTimer(Seconds(0.45), true, RunLoopMode::Common, [weak](Timer&) {
        if (auto self = weak.lock()) self->sampleFloatingHandleContrast();
    });
}

// Does nothing without a timer; clearing the pointer lets a later start create a new one.
void SecondScreenOverlayView::stopContrastTimer() {
    if (floatingHandleContrastTimer_) floatingHandleContrastTimer_->invalidate();
    floatingHandleContrastTimer_.reset();
}

// Maps the handle's rectangle into the container, then into unit coordinates of the picture's
// aspect-fit rectangle, clips it to the unit square and reads the engine's luminance there; the
// part over the bars counts as black, so a handle half over a picture of luminance 0.8 reads 0.4.
void SecondScreenOverlayView::sampleFloatingHandleContrast() {
    if (!streamIsActive_) return;
    const Rect container = videoContainerView->bounds();
    if (!(container.width() > 0) || !(container.height() > 0)) return;
    // Lays out first so the converted handle rectangle uses current frames.
    layoutIfNeeded();
    const Rect r = floatingEdgeHandle->convertRectTo(floatingEdgeHandle->bounds(), videoContainerView.get());
    // The handle is mapped through the picture's aspect-fit rectangle, so a handle over a black bar
    // reads the bar (black), not the picture's edge stretched under it.
    const Rect picture = engine_.displayView()->pictureRect();
    double luminance;
    // No picture rectangle yet: the ink stays as it is.
    if (picture.isEmpty()) {
        return;
    } else {
        const Rect unit{(r.minX() - picture.minX()) / picture.width(), (r.minY() - picture.minY()) / picture.height(),
                        r.width() / picture.width(), r.height() / picture.height()};
        const Rect inside = unit.intersection({0, 0, 1, 1});
        const double handleArea = r.width() * r.height();
        if (inside.isEmpty()) {
            luminance = 0; // entirely over a bar
        } else {
            auto l = engine_.averageDisplayedLuminance(inside);
            // No displayed frame yet: the ink stays as it is.
            if (!l) return;
            // Weighted by how much of the handle lies over the picture; the rest is bar black.
            const double covered = inside.width() * picture.width() * inside.height() * picture.height();
            luminance = *l * std::clamp(handleArea > 0 ? covered / handleArea : 1.0, 0.0, 1.0);
        }
    }
    const bool fromDark = floatingHandleUsesDarkInk_.value_or(false);
    // Hysteresis: light ink turns dark only above 0.58, dark turns light only below 0.42, so a
    // picture near the middle does not flip the handle on each sample.
    const bool dark = fromDark ? luminance >= 0.42 : luminance > 0.58;
    applyFloatingHandleContrast(dark, true);
}

void SecondScreenOverlayView::handleFloatingTap() {
    if (isMenuCardOpen()) hideMenuCard(true);
    else showMenuCard(true);
}

void SecondScreenOverlayView::collapseTapped() { hideMenuCard(true); }

// Ends any drag and clears gesture and dot state before asking the delegate to close, so none of
// them outlives the overlay's input.
void SecondScreenOverlayView::closeTapped() {
    gestures_.endDragIfNeeded();
    resetTrackpadGestureState();
    parkDot();
    hideMenuCard(false);
    if (auto d = delegate()) d->secondScreenOverlayDidRequestClose(*this);
}

// Out-of-range indices are ignored; switching ends any drag and gesture state before the delegate
// learns whether trackpad, index 0, was chosen.
void SecondScreenOverlayView::setTouchMode(int index) {
    if (index < 0 || index >= int(touchModes_.size())) return;
    gestures_.endDragIfNeeded();
    resetTrackpadGestureState();
    parkDot();
    currentTouchModeIndex_ = index;
    updateModeButtonsUI();
    if (auto d = delegate()) d->secondScreenOverlayDidSelectTrackpadMode(*this, index == 0);
    haptic(ImpactStyle::light);
}

void SecondScreenOverlayView::resetTrackpadGestureState() { gestures_.reset(); }

// Returns the overlay itself for every point except over the trigger or an open card, so surface
// touches reach the touch handlers below instead of subviews; the trigger and card get normal
// hit-testing.
View* SecondScreenOverlayView::hitTest(Point p) {
    if (!isUserInteractionEnabled() || isHidden()) return nullptr;
    if (alpha() < 0.01 || !pointInside(p)) return nullptr;
    if (floatingTriggerView->frame().contains(p) || (isMenuCardOpen() && floatingMenuCard->frame().contains(p)))
        return View::hitTest(p);
    return this;
}

// The four-finger pan runs only in trackpad mode and when the configured desktop platform supports
// system gestures; other recognisers get the default.
bool SecondScreenOverlayView::gestureRecognizerShouldBegin(GestureRecognizer& g) {
    if (&g != gestures_.fourFingerPanRecognizer().get()) return View::gestureRecognizerShouldBegin(g);
    if (currentTouchMode() != SecondScreenTouchMode::trackpad) return false;
    if (!DesktopPlatform::supportsSystemGestures(configuredDesktopPlatform_)) return false;
    return gestures_.gestureRecognizerShouldBegin(g);
}

// MARK: touches

bool SecondScreenOverlayView::touchOnChrome(Point p) const {
    // Same test hitTest uses for the trigger and an open card.
    return floatingTriggerView->frame().contains(p) || (isMenuCardOpen() && floatingMenuCard->frame().contains(p));
}

// Hides the dot and restores its 36-point size at the origin.
void SecondScreenOverlayView::parkDot() {
    touchFeedbackDot->setCenter({0, 0});
    touchFeedbackDot->setBounds({0, 0, 36, 36});
    touchFeedbackDot->layer().cornerRadius = 18;
    touchFeedbackDot->setHidden(true);
}

void SecondScreenOverlayView::placeDot(Point c, int fingers) {
    // 40 points for one finger and 52 for more; a corner radius of half the side keeps it round.
    const double side = fingers < 2 ? 40 : 52;
    touchFeedbackDot->setBounds({0, 0, side, side});
    touchFeedbackDot->layer().cornerRadius = side / 2;
    touchFeedbackDot->setCenter(c);
    touchFeedbackDot->setHidden(false);
}

void SecondScreenOverlayView::placePencilDot(Point p) {
    touchFeedbackDot->setBounds({0, 0, 20, 20});
    touchFeedbackDot->layer().cornerRadius = 10;
    touchFeedbackDot->setCenter(p);
    touchFeedbackDot->setHidden(false);
}

// Pressure is force over maximum possible force, or 1 when no maximum is reported. Every event
// goes to the engine with id 0 and the overlay's size, so positions are normalised to the whole
// overlay. An end is a "click" when the stroke travelled under 8 points in under 0.35 s, otherwise
// "up".
void SecondScreenOverlayView::pencilTouch(const Touch& touch, TouchPhase phase) {
    const Point p = touch.locationIn(this);
    const float pressure = touch.maximumPossibleForce() > 0 ? float(touch.force() / touch.maximumPossibleForce()) : 1.0f;
    switch (phase) {
    case TouchPhase::began:
        pencilTouch_ = &touch;
        gestureStartTime_ = now();
        lastGestureCentroid_ = p;
        gestureTotalTravel_ = 0;
        placePencilDot(p);
        engine_.handleTouch(p, bounds().size, "down", 0, pressure);
        break;
    case TouchPhase::moved:
    case TouchPhase::stationary:
        // Adds the straight distance from the previous point: moving from (0,0) to (3,4) adds 5.
        if (lastGestureCentroid_) gestureTotalTravel_ += std::hypot(p.x - lastGestureCentroid_->x, p.y - lastGestureCentroid_->y);
        lastGestureCentroid_ = p;
        placePencilDot(p);
        engine_.handleTouch(p, bounds().size, "move", 0, pressure);
        break;
    case TouchPhase::ended: {
        parkDot();
        const bool click = gestureTotalTravel_ < 8 && now() - gestureStartTime_ < 0.35;
        engine_.handleTouch(p, bounds().size, click ? "click" : "up", 0, pressure);
        lastGestureCentroid_.reset();
        pencilTouch_ = nullptr;
        break;
    }
    case TouchPhase::cancelled:
        // A cancel sends "up" with zero pressure and never a click.
        engine_.handleTouch(p, bounds().size, "up", 0, 0.0f);
        parkDot();
        lastGestureCentroid_.reset();
        pencilTouch_ = nullptr;
        break;
    }
}

// Places the dot at the centroid of touches still active in this event, sized by their count; with
// none left it hides only on an end, and on an end with touches left it stays where it was.
void SecondScreenOverlayView::updateDotAfterTrackpadEvent(const TouchEvent& event, bool ended) {
    auto active = gestures_.activeTouches(&event);
    if (active.empty()) {
        if (ended) parkDot();
        return;
    }
    if (!ended) placeDot(*gestures_.centroid(active), int(active.size()));
}

// An open card closes on any touch outside it and the trigger, and those touches are swallowed.
// Pencil mode, or any pencil in the set, starts a stroke unless one is running; otherwise the
// touches go to the gesture engine.
void SecondScreenOverlayView::touchesBegan(const TouchSet& touches, const TouchEvent& event) {
    if (isMenuCardOpen()) {
        const bool outside = std::any_of(touches.begin(), touches.end(), [&](auto& t) {
            const Point p = t->locationIn(this);
            return !floatingMenuCard->frame().contains(p) && !floatingTriggerView->frame().contains(p);
        });
        if (outside) {
            hideMenuCard(true);
            // Every later phase of these touches is ignored, in both modes.
            for (auto& t : touches) swallowedTouches_.push_back(t.get());
            return;
        }
    }
    const bool pencilMode = currentTouchMode() == SecondScreenTouchMode::pencil;
    auto pencil = std::find_if(touches.begin(), touches.end(), [](auto& t) { return t->type() == TouchType::pencil; });
    if (pencilMode || pencil != touches.end()) {
        // A stroke belongs to the touch whose "down" was sent; other touches wait for it to end.
        if (pencilTouch_) return;
        // The pencil touch is preferred; in pencil mode with fingers only, the set's first touch
        // is used.
        const Touch& t = pencil != touches.end() ? **pencil : *touches.front();
        pencilTouch(t, TouchPhase::began);
        return;
    }
    gestures_.touchesBegan(touches, &event);
    updateDotAfterTrackpadEvent(event, false);
}

namespace {
// Drops the swallowed touches from a call; true when nothing else is left.
bool onlySwallowed(const TouchSet& touches, std::vector<const Touch*>& swallowed, bool forget) {
    // A set mixing swallowed and other touches returns false, yet with forget the swallowed ones
    // are still erased.
    bool all = true;
    for (auto& t : touches) {
        auto it = std::find(swallowed.begin(), swallowed.end(), t.get());
        if (it == swallowed.end()) {
            all = false;
        } else if (forget) {
            swallowed.erase(it);
        }
    }
    return all;
}
} // namespace

// While a stroke runs, only its own touch's moves are handled; without one, pencil mode drops
// finger moves and trackpad mode feeds them to the gestures.
void SecondScreenOverlayView::touchesMoved(const TouchSet& touches, const TouchEvent& event) {
    // forget is false: a touch stays swallowed until it ends or is cancelled.
    if (onlySwallowed(touches, swallowedTouches_, false)) return;
    if (pencilTouch_) {
        for (auto& t : touches)
            if (t.get() == pencilTouch_) pencilTouch(*t, TouchPhase::moved);
        return;
    }
    if (currentTouchMode() == SecondScreenTouchMode::pencil) return;
    gestures_.touchesMoved(touches, &event);
    updateDotAfterTrackpadEvent(event, false);
}

void SecondScreenOverlayView::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    // forget is true, so swallowed entries are removed as their touches end.
    if (onlySwallowed(touches, swallowedTouches_, true)) return;
    if (pencilTouch_) {
        for (auto& t : touches)
            if (t.get() == pencilTouch_) pencilTouch(*t, TouchPhase::ended);
        return;
    }
    if (currentTouchMode() == SecondScreenTouchMode::pencil) return;
    gestures_.touchesEnded(touches, &event);
    updateDotAfterTrackpadEvent(event, true);
}

void SecondScreenOverlayView::touchesCancelled(const TouchSet& touches, const TouchEvent& event) {
    if (onlySwallowed(touches, swallowedTouches_, true)) return;
    if (pencilTouch_) {
        for (auto& t : touches)
            if (t.get() == pencilTouch_) pencilTouch(*t, TouchPhase::cancelled);
        return;
    }
    if (currentTouchMode() == SecondScreenTouchMode::pencil) return;
    gestures_.touchesCancelled(touches, &event);
    // After a cancel the dot is hidden, whatever touches remain.
    parkDot();
}

// MARK: gesture reports

std::optional<double> SecondScreenOverlayView::speedFactorOverride() const {
    // Without a delegate the speed factor is 1; with one, its answer is passed through as is.
    auto d = delegate();
    return d ? d->secondScreenOverlayPointerSpeed(const_cast<SecondScreenOverlayView&>(*this)) : 1.0;
}

// Each trackpad report goes to the delegate when one is set and is dropped otherwise; button and
// key names are copied into strings for it.
void SecondScreenOverlayView::trackpadContactChanged(bool active, int fingers, Point v) {
    if (auto d = delegate()) d->secondScreenOverlayDidChangeContactActive(*this, active, fingers, v);
}
void SecondScreenOverlayView::trackpadPointerMoved(Point delta) {
    if (auto d = delegate()) d->secondScreenOverlayDidMovePointerBy(*this, delta);
}
void SecondScreenOverlayView::trackpadScrolled(Point delta) {
    if (auto d = delegate()) d->secondScreenOverlayDidScrollBy(*this, delta);
}
void SecondScreenOverlayView::trackpadClicked(std::string_view button) {
    if (auto d = delegate()) d->secondScreenOverlayDidClickButton(*this, std::string(button));
}
void SecondScreenOverlayView::trackpadDragButtonChanged(bool down) {
    if (auto d = delegate()) d->secondScreenOverlayDidChangeDragButtonDown(*this, down);
}
void SecondScreenOverlayView::trackpadKeyChord(std::string_view key, const std::vector<std::string>& modifiers) {
    if (auto d = delegate()) d->secondScreenOverlayDidPressKey(*this, std::string(key), modifiers);
}

} // namespace quorvellan
