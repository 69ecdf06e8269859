// The pairing panel: header with the status pill, the discover and authorize columns, the fields
// with their keyboard toolbar, the manual-address toggle, return key and keyboard avoidance.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/StackBuilding.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <any>

namespace quorvellan {

using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::LayoutConstraint;

namespace {

// Builds a label with a system font and a hex text colour. Callers set line count and scaling
// themselves.
std::shared_ptr<platform::Label> makeLabel(const std::string& text, double size, FontWeight weight, const char* color) {
    auto label = platform::View::make<platform::Label>();
    label->setText(text);
    label->setFont(Font::system(size, weight));
    label->setTextColor(Color::fromHex(color));
    return label;
}

// A one-line heading whose font shrinks to fit its column.
std::shared_ptr<platform::Label> makeHeading(const std::string& text, double size, const char* color) {
    // The font may shrink to 68% of its size; a 27-point title can go down to about 18.4 points.
    auto label = makeLabel(text, size, FontWeight::heavy, color);
    label->setNumberOfLines(1);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.68);
    return label;
}

// Autoresizing translation is turned off, so the buttons are sized by stacks or explicit
// constraints.
std::shared_ptr<platform::Button> makeButton(const std::string& title) {
    auto button = platform::View::make<platform::Button>(platform::ButtonType::system);
    button->setTitle(title);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

} // namespace

void MainViewController::buildPairInterface() {
    auto root = view();
    // The tablet flag is read once here; updatePairHeaderLayout re-applies the sizes on later
    // layout passes.
    const bool tablet = usesTabletLayout();

    auto brand = brandLabel_ = makeLabel("TOLVAREN", tablet ? 14 : 11, FontWeight::heavy, "#737376");
    headerTitle_ = makeLabel("Connect to your computer", tablet ? 36 : 26, FontWeight::heavy, "#ffffff");
    headerTitle_->setNumberOfLines(1);
    headerTitle_->setAdjustsFontSizeToFitWidth(true);
    // The title may shrink to half its size to stay on one line.
    headerTitle_->setMinimumScaleFactor(0.5);
    auto titleBlock = makeStack({brand, headerTitle_});
    titleBlock->setAxis(platform::LayoutAxis::vertical);
    titleBlock->setSpacing(2);

    statusLabel_ = platform::View::make<platform::Label>();
    statusLabel_->setText(sessionStatus_.status());
    statusLabel_->setTextColor(Color::whiteColor());
    statusLabel_->setFont(Font::system(12, FontWeight::heavy));
    statusLabel_->setTextAlignment(platform::TextAlignment::center);
    statusLabel_->setBackgroundColor(Color::fromHex("#1d1d1e"));
    statusLabel_->layer().cornerRadius = 18;
    statusLabel_->setClipsToBounds(true);
    // Required horizontal compression resistance makes the title shrink before the pill is
    // squeezed.
    statusLabel_->setContentCompressionResistancePriority(platform::LayoutPriority::required,
                                                          platform::LayoutAxis::horizontal);

    header_ = makeStack({titleBlock, statusLabel_});
    header_->setAxis(platform::LayoutAxis::horizontal);
    header_->setAlignment(platform::StackAlignment::center);
    // Equal spacing puts the title block at the leading edge and the pill at the trailing edge.
    header_->setDistribution(platform::StackDistribution::equalSpacing);
    header_->setSpacing(14);
    header_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(header_);

    buildPairPanel();

    pairStack_ = makeStack({pairPanel_});
    pairStack_->setAxis(platform::LayoutAxis::vertical);
    pairStack_->setSpacing(tablet ? 20 : 12);
    pairStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pairScrollView_ = platform::View::make<platform::ScrollView>();
    pairScrollView_->alwaysBounceVertical = false;
    pairScrollView_->delaysContentTouches = false;
    // Dragging the panel down pulls the keyboard with the finger.
    pairScrollView_->keyboardDismissMode = platform::KeyboardDismissMode::interactive;
    pairScrollView_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self()));
    pairScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pairScrollView_->addSubview(pairStack_);
    root->addSubview(pairScrollView_);
    // A drag inside the nearby list scrolls the list, not the panel.
    pairScrollView_->panGestureRecognizer()->requireToFail(nearbyListScrollView_->panGestureRecognizer());

    auto& safe = root->safeAreaLayoutGuide();
    auto& content = pairScrollView_->contentLayoutGuide();
    auto& frame = pairScrollView_->frameLayoutGuide();
    // The order here is a contract with updatePairHeaderLayout, whose arrays index these six
    // constraints as leading, trailing, top, pill minimum width, pill height and gap to the
    // scroller. The size check there expects exactly six.
    pairHeaderConstraints_ = {
        header_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), tablet ? 48 : 18),
        header_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), tablet ? -48 : -18),
        header_->topAnchor().constraintEqualTo(safe.topAnchor(), tablet ? 22 : 10),
        statusLabel_->widthAnchor().constraintGreaterThanOrEqualToConstant(tablet ? 118 : 96),
        statusLabel_->heightAnchor().constraintEqualToConstant(tablet ? 40 : 34),
        pairScrollView_->topAnchor().constraintEqualTo(header_->bottomAnchor(), tablet ? 24 : 14),
    };
    LayoutConstraint::activate(pairHeaderConstraints_);
    constraints_.pairPanelMinHeightConstraint =
        pairPanel_->heightAnchor().constraintGreaterThanOrEqualToConstant(tablet ? 336 : 306);
    LayoutConstraint::activate({
        pairScrollView_->leadingAnchor().constraintEqualTo(safe.leadingAnchor()),
        pairScrollView_->trailingAnchor().constraintEqualTo(safe.trailingAnchor()),
        pairScrollView_->bottomAnchor().constraintEqualTo(safe.bottomAnchor()),
        // Just below required: on a screen wider than 1120 + 36 the stack keeps its cap and its
        // centre, and the content guide gives way instead of one of them being broken.
        pairStack_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 18)->withPriority(999),
        pairStack_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -18)->withPriority(999),
        pairStack_->topAnchor().constraintEqualTo(content.topAnchor()),
        pairStack_->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -14),
        pairStack_->centerXAnchor().constraintEqualTo(frame.centerXAnchor()),
        pairStack_->widthAnchor().constraintLessThanOrEqualTo(frame.widthAnchor(), 1, -36),
        pairStack_->widthAnchor().constraintEqualTo(frame.widthAnchor(), 1, -36)->withPriority(750),
        pairStack_->widthAnchor().constraintLessThanOrEqualToConstant(1120),
        constraints_.pairPanelMinHeightConstraint,
        pairPanel_->heightAnchor().constraintGreaterThanOrEqualTo(frame.heightAnchor(), 1, -14)->withPriority(750),
    });

    // buildPairPanel sets no column or custom spacings, so this call is the first to apply them.
    updatePairPanelLayout(tablet, false);

    auto& center = platform::NotificationCenter::defaultCenter();
    // Both observers capture the controller weakly; the registrations are kept in observers_.
    observers_.emplace_back(center, center.addObserver(platform::kKeyboardWillChangeFrame,
                                                       [weak = weakSelf()](const platform::Notification& n) {
                                                           if (auto s = weak.lock()) s->keyboardWillChangeFrame(n);
                                                       }));
    observers_.emplace_back(center, center.addObserver(platform::kKeyboardWillHide,
                                                       [weak = weakSelf()](const platform::Notification& n) {
                                                           if (auto s = weak.lock()) s->keyboardWillHide(n);
                                                       }));
}

// Builds the discover and authorize columns with a 1-wide divider inside a bordered panel. The
// constants it stores are the ones updatePairPanelLayout later retunes, and the label groups it
// records at the end are what that method indexes.
void MainViewController::buildPairPanel() {
    const bool tablet = usesTabletLayout();
    auto weak = weakSelf();

    // Discover column.
    auto discoverSection = makeHeading("01  DISCOVER", tablet ? 12 : 10, "#a7262b");
    auto discoverTitle = makeHeading("Nearby computers", tablet ? 27 : 21, "#ffffff");
    auto discoverText = makeLabel("Choose a nearby computer, or connect a USB cable.", tablet ? 15 : 12,
                                  FontWeight::semibold, "#aaa5a7");
    discoverText->setNumberOfLines(2);
    nearbyStatusLabel_ = makeLabel("Searching local network", tablet ? 15 : 12, FontWeight::bold, "#bbb8ba");
    nearbyStatusLabel_->setBackgroundColor(Color::fromHex("#171719"));
    nearbyStatusLabel_->layer().cornerRadius = 8;
    nearbyStatusLabel_->layer().borderWidth = 1;
    nearbyStatusLabel_->layer().borderColor = Color::fromHex("#343438");
    nearbyStatusLabel_->setClipsToBounds(true);
    nearbyStatusLabel_->setNumberOfLines(2);
    nearbyStatusLabel_->setTextAlignment(platform::TextAlignment::center);

    nearbyListContainer_ = platform::View::make();
    nearbyListContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Delayed and cancellable content touches let a drag that starts on a row scroll the list
    // instead of tapping the row.
    nearbyListScrollView_ = platform::View::make<platform::ScrollView>();
    nearbyListScrollView_->showsVerticalScrollIndicator = false;
    nearbyListScrollView_->alwaysBounceVertical = false;
    nearbyListScrollView_->delaysContentTouches = true;
    nearbyListScrollView_->canCancelContentTouches = true;
    nearbyListScrollView_->directionalLockEnabled = true;
    nearbyListScrollView_->scrollsToTop = false;
    nearbyListScrollView_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self()));
    nearbyListScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    nearbyListStack_ = platform::View::make<platform::StackView>();
    nearbyListStack_->setAxis(platform::LayoutAxis::vertical);
    nearbyListStack_->setSpacing(tablet ? 10 : 8);
    nearbyListStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    nearbyListScrollView_->addSubview(nearbyListStack_);
    // The system indicator is off, so a 3-wide rail and a thumb show the list position. The
    // thumb's top and height constraints are kept in members so they can be moved after building.
    nearbyScrollRail_ = platform::View::make();
    nearbyScrollRail_->setBackgroundColor(Color::fromHex("#303034"));
    nearbyScrollRail_->layer().cornerRadius = 1.5;
    nearbyScrollRail_->setTranslatesAutoresizingMaskIntoConstraints(false);
    nearbyScrollThumb_ = platform::View::make();
    nearbyScrollThumb_->setBackgroundColor(Color::fromHex("#b3272b"));
    nearbyScrollThumb_->layer().cornerRadius = 1.5;
    nearbyScrollThumb_->setTranslatesAutoresizingMaskIntoConstraints(false);
    nearbyScrollRail_->addSubview(nearbyScrollThumb_);
    nearbyListContainer_->addSubview(nearbyListScrollView_);
    nearbyListContainer_->addSubview(nearbyScrollRail_);
    // The list container and the hint label both start hidden.
    nearbyListContainer_->setHidden(true);

    nearbyListHintLabel_ = makeLabel("", tablet ? 11 : 9, FontWeight::heavy, "#a9a5a7");
    nearbyListHintLabel_->setTextAlignment(platform::TextAlignment::center);
    nearbyListHintLabel_->setAdjustsFontSizeToFitWidth(true);
    nearbyListHintLabel_->setMinimumScaleFactor(0.8);
    nearbyListHintLabel_->setHidden(true);

    refreshButton_ = makeButton("Refresh computers");
    refreshButton_->setTitleColor(Color::fromHex("#d8d5d6"));
    refreshButton_->titleLabel().setFont(Font::system(tablet ? 14 : 12, FontWeight::bold));
    refreshButton_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::left);
    refreshButton_->addTarget(platform::ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->refreshNearbyDesktops();
    });

    // The columns are as tall as each other: the shorter one leaves its room at the bottom.
    auto discoverFiller = platform::View::make();
    // A hugging priority of 1 makes the filler the view that stretches, so the column's content
    // stays at its top.
    discoverFiller->setContentHuggingPriority(1, platform::LayoutAxis::vertical);
    discoverColumn_ = makeStack({discoverSection, discoverTitle, discoverText, nearbyStatusLabel_, nearbyListContainer_,
                                 nearbyListHintLabel_, refreshButton_, discoverFiller});
    discoverColumn_->setAxis(platform::LayoutAxis::vertical);

    // Authorize column.
    auto authorizeSection = makeHeading("02  AUTHORIZE", tablet ? 12 : 10, "#a7262b");
    auto authorizeTitle = makeHeading("Secure connection", tablet ? 27 : 21, "#ffffff");
    pairHelpLabel_ = makeLabel("Wi-Fi uses the code. USB pairs while Add a device is open.", tablet ? 15 : 12,
                               FontWeight::semibold, "#aaa5a7");
    pairHelpLabel_->setNumberOfLines(2);
    selectedDesktopLabel_ = makeLabel("Select a computer", tablet ? 18 : 15, FontWeight::heavy, "#ffffff");
    selectedDesktopLabel_->setNumberOfLines(1);
    selectedDesktopLabel_->setAdjustsFontSizeToFitWidth(true);
    selectedDesktopLabel_->setMinimumScaleFactor(0.7);

    // The toolbar must exist before configureField runs, because configureField assigns
    // keyboardToolbar_ as each field's accessory view.
    keyboardToolbar_ = makeKeyboardToolbar();
    serverField_ = platform::View::make<platform::TextField>();
    // The URL keyboard gets a Next return key, which textFieldShouldReturn turns into a move to
    // the code field.
    configureField(*serverField_, "Computer address", platform::KeyboardType::url);
    serverField_->clearButtonMode = platform::TextFieldViewMode::whileEditing;
    // The address field is restored from serverFieldText_ but stays hidden until manual pairing is
    // toggled on.
    serverField_->setText(serverFieldText_);
    serverField_->setHidden(true);
    serverField_->setAccessibilityIdentifier("pairing.address");
    pinField_ = platform::View::make<platform::TextField>();
    configureField(*pinField_, "6-digit code", platform::KeyboardType::numberPad);
    pinField_->textContentType = "oneTimeCode";
    pinField_->setAccessibilityIdentifier("pairing.code");

    pairButton_ = makeButton("Connect");
    pairButton_->setTitleColor(Color::whiteColor());
    pairButton_->titleLabel().setFont(Font::system(tablet ? 17 : 15, FontWeight::heavy));
    pairButton_->setBackgroundColor(Color::fromHex("#8a1a1d"));
    pairButton_->layer().cornerRadius = 8;
    pairButton_->setAccessibilityIdentifier("pairing.connect");
    pairButton_->addTarget(platform::ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->pairTapped();
    });
    // Connect starts disabled, using the default disabled alpha; toggleManualPairing and the
    // selection state enable it.
    setPairButtonEnabled(false);

    advancedPairingButton_ = makeButton("Can't find your computer?");
    advancedPairingButton_->setTitleColor(Color::fromHex("#aaa5a7"));
    advancedPairingButton_->titleLabel().setFont(Font::system(tablet ? 13 : 11, FontWeight::bold));
    advancedPairingButton_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::left);
    advancedPairingButton_->setAccessibilityIdentifier("pairing.manual");
    advancedPairingButton_->addTarget(platform::ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->toggleManualPairing();
    });

    demoModeButton_ = makeButton("Try Demo Mode");
    demoModeButton_->setTitleColor(Color::whiteColor());
    demoModeButton_->titleLabel().setFont(Font::system(tablet ? 15 : 13, FontWeight::heavy));
    demoModeButton_->setBackgroundColor(Color::fromHex("#242427"));
    demoModeButton_->layer().cornerRadius = 8;
    demoModeButton_->layer().borderWidth = 1;
    demoModeButton_->layer().borderColor = Color::fromHex("#48484d");
    demoModeButton_->setAccessibilityIdentifier("pairing.demo");
    demoModeButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->enterDemoMode();
    });
    demoRow_ = makeStack({demoModeButton_});
    demoRow_->setAxis(platform::LayoutAxis::horizontal);
    demoRow_->setDistribution(platform::StackDistribution::fillEqually);

    auto authorizeFiller = platform::View::make();
    authorizeFiller->setContentHuggingPriority(1, platform::LayoutAxis::vertical);
    authorizeColumn_ = makeStack({authorizeSection, authorizeTitle, pairHelpLabel_, selectedDesktopLabel_, serverField_,
                                  pinField_, pairButton_, advancedPairingButton_, demoRow_, authorizeFiller});
    authorizeColumn_->setAxis(platform::LayoutAxis::vertical);

    auto divider = platform::View::make();
    divider->setBackgroundColor(Color::fromHex("#2d2d30"));
    divider->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The divider is 1 wide, and the width rule below makes the two columns equal. Together they
    // split the row evenly around the divider and the stack spacing.
    pairColumns_ = makeStack({discoverColumn_, divider, authorizeColumn_});
    pairColumns_->setAxis(platform::LayoutAxis::horizontal);
    pairColumns_->setAlignment(platform::StackAlignment::fill);
    pairColumns_->setDistribution(platform::StackDistribution::fill);
    pairColumns_->setTranslatesAutoresizingMaskIntoConstraints(false);

    pairPanel_ = platform::View::make();
    pairPanel_->setBackgroundColor(Color::fromHex("#0f0f11"));
    pairPanel_->layer().cornerRadius = 12;
    pairPanel_->layer().borderWidth = 1;
    pairPanel_->layer().borderColor = Color::fromHex("#323236");
    pairPanel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pairPanel_->addSubview(pairColumns_);

    // At 750 the list height gives way when the panel is tight, rather than breaking a required
    // constraint.
    constraints_.pairNearbyListHeightConstraint = nearbyListContainer_->heightAnchor().constraintEqualToConstant(tablet ? 126 : 104);
    constraints_.pairNearbyListHeightConstraint->setPriority(750);
    // The thumb starts at the top of the rail, 24 tall.
    nearbyScrollThumbTopConstraint_ = nearbyScrollThumb_->topAnchor().constraintEqualTo(nearbyScrollRail_->topAnchor(), 0);
    nearbyScrollThumbHeightConstraint_ = nearbyScrollThumb_->heightAnchor().constraintEqualToConstant(24);
    nearbyStatusHeightConstraint_ = nearbyStatusLabel_->heightAnchor().constraintEqualToConstant(tablet ? 58 : 48);
    demoButtonHeightConstraint_ = demoModeButton_->heightAnchor().constraintEqualToConstant(tablet ? 44 : 38);
    fieldHeightConstraints_ = {
        serverField_->heightAnchor().constraintEqualToConstant(tablet ? 50 : 42),
        pinField_->heightAnchor().constraintEqualToConstant(tablet ? 50 : 42),
        pairButton_->heightAnchor().constraintEqualToConstant(tablet ? 50 : 42),
    };
    // Inside the panel: leading, trailing, top, bottom (at most).
    pairPanelConstraints_ = {
        pairColumns_->leadingAnchor().constraintEqualTo(pairPanel_->leadingAnchor(), tablet ? 26 : 16),
        pairColumns_->trailingAnchor().constraintEqualTo(pairPanel_->trailingAnchor(), tablet ? -26 : -16),
        pairColumns_->topAnchor().constraintEqualTo(pairPanel_->topAnchor(), tablet ? 22 : 14),
        pairColumns_->bottomAnchor().constraintLessThanOrEqualTo(pairPanel_->bottomAnchor(), tablet ? -22 : -14),
    };
    auto& listContent = nearbyListScrollView_->contentLayoutGuide();
    LayoutConstraint::activate(pairPanelConstraints_);
    LayoutConstraint::activate(fieldHeightConstraints_);
    LayoutConstraint::activate({
        divider->widthAnchor().constraintEqualToConstant(1),
        discoverColumn_->widthAnchor().constraintEqualTo(authorizeColumn_->widthAnchor()),
        nearbyStatusHeightConstraint_,
        demoButtonHeightConstraint_,
        constraints_.pairNearbyListHeightConstraint,
        nearbyListScrollView_->leadingAnchor().constraintEqualTo(nearbyListContainer_->leadingAnchor()),
        nearbyListScrollView_->topAnchor().constraintEqualTo(nearbyListContainer_->topAnchor()),
        nearbyListScrollView_->bottomAnchor().constraintEqualTo(nearbyListContainer_->bottomAnchor()),
        nearbyListScrollView_->trailingAnchor().constraintEqualTo(nearbyScrollRail_->leadingAnchor(), -8),
        nearbyScrollRail_->trailingAnchor().constraintEqualTo(nearbyListContainer_->trailingAnchor(), -1),
        nearbyScrollRail_->topAnchor().constraintEqualTo(nearbyListContainer_->topAnchor(), 5),
        nearbyScrollRail_->bottomAnchor().constraintEqualTo(nearbyListContainer_->bottomAnchor(), -5),
        nearbyScrollRail_->widthAnchor().constraintEqualToConstant(3),
        nearbyScrollThumb_->leadingAnchor().constraintEqualTo(nearbyScrollRail_->leadingAnchor()),
        nearbyScrollThumb_->trailingAnchor().constraintEqualTo(nearbyScrollRail_->trailingAnchor()),
        nearbyScrollThumbTopConstraint_,
        nearbyScrollThumbHeightConstraint_,
        nearbyListStack_->leadingAnchor().constraintEqualTo(listContent.leadingAnchor()),
        nearbyListStack_->trailingAnchor().constraintEqualTo(listContent.trailingAnchor()),
        nearbyListStack_->topAnchor().constraintEqualTo(listContent.topAnchor()),
        nearbyListStack_->bottomAnchor().constraintEqualTo(listContent.bottomAnchor()),
        nearbyListStack_->widthAnchor().constraintEqualTo(nearbyListScrollView_->frameLayoutGuide().widthAnchor()),
    });
    // updatePairPanelLayout reads index 0 as the discover section label and index 1 as the
    // authorize one, so this order must be kept.
    pairSectionLabels_ = {discoverSection, authorizeSection};
    pairTitleLabels_ = {discoverTitle, authorizeTitle};
    pairDescriptionLabels_ = {discoverText, pairHelpLabel_};
}

// Returns until the six header constraints exist. Compact means a phone whose shorter side is
// under 410: a 375 by 667 view is compact, a 414 by 896 one is not, and a tablet never is.
void MainViewController::updatePairHeaderLayout(bool tablet) {
    // The window's traits are known only once the view is in it, so the header and panel follow the
    // device on every layout pass as well as at building time.
    if (pairHeaderConstraints_.size() != 6) return;
    const auto bounds = view()->bounds().size;
    const bool compact = !tablet && std::min(bounds.width, bounds.height) < 410;
    // Both arrays follow the order of pairHeaderConstraints_ and hold the same values as building
    // time.
    static constexpr double tabletValues[6] = {48, -48, 22, 118, 40, 24};
    static constexpr double phoneValues[6] = {18, -18, 10, 96, 34, 14};
    // Each constant is written once with its final value: writing the phone value and then the
    // compact one would change it twice per pass and ask for another pass every frame.
    for (std::size_t i = 0; i < 6; ++i) {
        double value = tablet ? tabletValues[i] : phoneValues[i];
        // In compact layout the header's top offset (index 2) drops to 6 and the gap to the
        // scroller (index 5) drops to 8.
        if (compact && i == 2) value = 6;
        if (compact && i == 5) value = 8;
        if (pairHeaderConstraints_[i]->constant() != value) pairHeaderConstraints_[i]->setConstant(value);
    }
    // Fonts are compared before being set, like the constants, so a pass that changes nothing
    // writes nothing.
    const auto brandFont = Font::system(tablet ? 14 : 11, FontWeight::heavy);
    if (brandLabel_ && brandLabel_->font() != brandFont) brandLabel_->setFont(brandFont);
    const auto titleFont = Font::system(tablet ? 36 : 26, FontWeight::heavy);
    if (headerTitle_ && headerTitle_->font() != titleFont) headerTitle_->setFont(titleFont);
    updatePairPanelLayout(tablet, compact);
}

// Returns until the panel and its four inner constraints are built. Each write below is skipped
// when the value already matches, so repeated layout passes stay still.
void MainViewController::updatePairPanelLayout(bool tablet, bool compact) {
    if (!pairPanel_ || !pairStack_ || pairPanelConstraints_.size() != 4) return;
    auto setFont = [](const std::shared_ptr<platform::Label>& label, double size, FontWeight weight) {
        const auto font = Font::system(size, weight);
        if (label && label->font() != font) label->setFont(font);
    };
    auto setConstant = [](const platform::ConstraintPtr& c, double v) {
        if (c && c->constant() != v) c->setConstant(v);
    };
    setConstant(pairPanelConstraints_[0], tablet ? 26 : 16);
    setConstant(pairPanelConstraints_[1], tablet ? -26 : -16);
    // Compact affects only phones: the vertical insets inside the panel go from 14 to 10.
    setConstant(pairPanelConstraints_[2], tablet ? 22 : compact ? 10 : 14);
    setConstant(pairPanelConstraints_[3], tablet ? -22 : compact ? -10 : -14);
    for (const auto& c : fieldHeightConstraints_) setConstant(c, tablet ? 50 : 42);
    setConstant(nearbyStatusHeightConstraint_, tablet ? 58 : 48);
    setConstant(demoButtonHeightConstraint_, tablet ? 44 : 38);
    // A stack rebuilds its constraints on every spacing write: write only what differs.
    auto setSpacing = [](const std::shared_ptr<platform::StackView>& stack, double v) {
        if (stack && stack->spacing() != v) stack->setSpacing(v);
    };
    auto setCustomSpacing = [](const std::shared_ptr<platform::StackView>& stack, double v, const platform::View* after) {
        if (stack && after && stack->customSpacingAfter(after) != v) stack->setCustomSpacing(v, after);
    };
    // These column and stack spacings are first applied here, by the call at the end of
    // buildPairInterface.
    setSpacing(pairColumns_, tablet ? 24 : 14);
    setSpacing(pairStack_, tablet ? 20 : 12);
    setSpacing(nearbyListStack_, tablet ? 10 : 8);
    setSpacing(demoRow_, tablet ? 10 : 7);

    // Discover column: 9 / 6, but 4 after the section label.
    setSpacing(discoverColumn_, tablet ? 9 : 6);
    // The gap after each section label is 4 on every device.
    setCustomSpacing(discoverColumn_, 4, pairSectionLabels_[0].get());
    // Authorize column: 9 / 6 (compact 4), 4 after the section label, 12 / 8 (compact 5) after the help.
    setSpacing(authorizeColumn_, tablet ? 9 : compact ? 4 : 6);
    setCustomSpacing(authorizeColumn_, 4, pairSectionLabels_[1].get());
    setCustomSpacing(authorizeColumn_, tablet ? 12 : compact ? 5 : 8, pairHelpLabel_.get());
    // In compact layout the help text is hidden to save height.
    if (pairHelpLabel_->isHidden() != compact) pairHelpLabel_->setHidden(compact);

    for (const auto& l : pairSectionLabels_) setFont(l, tablet ? 12 : 10, FontWeight::heavy);
    for (const auto& l : pairTitleLabels_) setFont(l, tablet ? 27 : 21, FontWeight::heavy);
    for (const auto& l : pairDescriptionLabels_) setFont(l, tablet ? 15 : 12, FontWeight::semibold);
    setFont(nearbyStatusLabel_, tablet ? 15 : 12, FontWeight::bold);
    setFont(nearbyListHintLabel_, tablet ? 11 : 9, FontWeight::heavy);
    setFont(selectedDesktopLabel_, tablet ? 18 : 15, FontWeight::heavy);
    auto setButtonFont = [](const std::shared_ptr<platform::Button>& b, double size, FontWeight weight) {
        const auto font = Font::system(size, weight);
        if (b && b->titleLabel().font() != font) b->titleLabel().setFont(font);
    };
    setButtonFont(refreshButton_, tablet ? 14 : 12, FontWeight::bold);
    setButtonFont(pairButton_, tablet ? 17 : 15, FontWeight::heavy);
    setButtonFont(advancedPairingButton_, tablet ? 13 : 11, FontWeight::bold);
    setButtonFont(demoModeButton_, tablet ? 15 : 13, FontWeight::heavy);
    // This matches the font configureField gives the fields at building time.
    const auto fieldFont = Font::system(tablet ? 17 : 15, FontWeight::semibold);
    for (const auto& f : {serverField_, pinField_})
        if (f->font() != fieldFont) f->setFont(fieldFont);
}

// The keyboard type chooses the return key: URL gives Next, anything else gives Done. An empty
// 12-wide left view indents the text. If the controller is gone, shouldReturn answers true without
// acting.
void MainViewController::configureField(platform::TextField& field, const std::string& placeholder,
                                        platform::KeyboardType keyboard) {
    const bool tablet = usesTabletLayout();
    field.autocapitalization = false;
    field.autocorrection = false;
    field.keyboardType = keyboard;
    field.returnKeyType =
        keyboard == platform::KeyboardType::url ? platform::ReturnKeyType::next : platform::ReturnKeyType::done;
    field.setPlaceholder(placeholder);
    field.setPlaceholderColor(Color::fromHex("#737376"));
    field.setTextColor(Color::whiteColor());
    field.setFont(Font::system(tablet ? 17 : 15, FontWeight::semibold));
    field.setBackgroundColor(Color::fromHex("#171719"));
    field.layer().cornerRadius = 8;
    field.layer().borderWidth = 1;
    field.layer().borderColor = Color::fromHex("#343438");
    auto inset = platform::View::make();
    inset->setFrame({0, 0, 12, 1});
    field.setLeftView(inset);
    field.setLeftViewMode(platform::TextFieldViewMode::always);
    field.inputAccessoryView = keyboardToolbar_;
    field.setTranslatesAutoresizingMaskIntoConstraints(false);
    field.shouldReturn = [weak = weakSelf()](platform::TextField& f) {
        auto s = weak.lock();
        return s ? s->textFieldShouldReturn(f) : true;
    };
}

// Done ends editing and Connect calls pairTapped. The toolbar is sized to the view's width at the
// moment it is built.
std::shared_ptr<platform::Toolbar> MainViewController::makeKeyboardToolbar() {
    auto toolbar = platform::View::make<platform::Toolbar>();
    auto weak = weakSelf();
    toolbar->setItems({
        platform::BarButtonItem::make("Done", platform::BarButtonItemStyle::plain,
                                      [weak] {
                                          if (auto s = weak.lock()) s->doneEditing();
                                      }),
        platform::BarButtonItem::flexibleSpace(),
        platform::BarButtonItem::make("Connect", platform::BarButtonItemStyle::done,
                                      [weak] {
                                          if (auto s = weak.lock()) s->pairTapped();
                                      }),
    });
    toolbar->sizeToFit(view()->bounds().size.width);
    return toolbar;
}

// Alpha is 1 when enabled and the given disabledAlpha otherwise.
void MainViewController::setPairButtonEnabled(bool enabled, double disabledAlpha) {
    pairButton_->setEnabled(enabled);
    pairButton_->setAlpha(enabled ? 1.0 : disabledAlpha);
}

// Turning manual mode on clears the nearby selection, enables Connect unconditionally and focuses
// the address field. Turning it off enables Connect only if a desktop is selected. Because turning
// it on cleared the selection, Connect ends up disabled after an on-and-off round trip unless a
// computer was chosen in between.
void MainViewController::toggleManualPairing() {
    isShowingManualAddress_ = !isShowingManualAddress_;
    serverField_->setHidden(!isShowingManualAddress_);
    if (isShowingManualAddress_) {
        nearby_->clearSelection();
        selectedDesktopLabel_->setText("Connect manually");
        advancedPairingButton_->setTitle("Hide manual address");
        setPairButtonEnabled(true);
        serverField_->becomeFirstResponder();
    } else {
        advancedPairingButton_->setTitle("Can't find your computer?");
        setPairButtonEnabled(nearby_->selectedDesktopId().has_value());
    }
}

void MainViewController::doneEditing() { view()->endEditing(true); }

// From the address field, return moves to the code field; from any other field it starts pairing.
bool MainViewController::textFieldShouldReturn(platform::TextField& field) {
    if (&field == serverField_.get()) pinField_->becomeFirstResponder();
    else pairTapped();
    return true;
}

// The keyboard's end frame is converted to view coordinates, or used as is when there is no
// window. The overlap with the view's bottom plus 16 becomes the bottom inset. Example: view
// bottom 844 and keyboard top 508 give overlap 336 and inset 352. A keyboard at 844 or lower gives
// inset 16.
void MainViewController::keyboardWillChangeFrame(const platform::Notification& notification) {
    const auto* info = std::any_cast<platform::KeyboardFrameInfo>(&notification.userInfo);
    if (!info || !pairScrollView_) return;
    const auto* window = view()->window();
    const auto keyboard = window ? window->convertRectTo(info->endFrame, view().get()) : info->endFrame;
    const double overlap = view()->bounds().maxY() - keyboard.minY();
    auto inset = pairScrollView_->contentInset();
    inset.bottom = std::max(overlap, 0.0) + 16;
    pairScrollView_->setContentInset(inset);
    pairScrollView_->scrollIndicatorInsets.bottom = inset.bottom;
    platform::TextField* field = nullptr;
    double reveal = 0;
    // Only a focused field is revealed; with neither field focused the method stops after setting
    // the inset.
    if (serverField_->isFirstResponder()) field = serverField_.get(), reveal = 24;
    else if (pinField_->isFirstResponder()) field = pinField_.get(), reveal = 80;
    else return;
    // The field's rectangle is grown by the reveal margin above and below. A 42-tall code field
    // with reveal 80 becomes y -80, height 202.
    auto rect = field->bounds();
    rect.origin.y -= reveal;
    rect.size.height += 2 * reveal;
    // The scroller reveals within its bounds; the keyboard covers the inset at their bottom, so the
    // rectangle is stretched by that much to end above it.
    auto target = field->convertRectTo(rect, pairScrollView_.get());
    target.size.height += inset.bottom;
    pairScrollView_->scrollRectToVisible(target, true);
}

// Clears the bottom inset and indicator inset that keyboardWillChangeFrame added.
void MainViewController::keyboardWillHide(const platform::Notification&) {
    if (!pairScrollView_) return;
    auto inset = pairScrollView_->contentInset();
    inset.bottom = 0;
    pairScrollView_->setContentInset(inset);
    pairScrollView_->scrollIndicatorInsets.bottom = 0;
}

} // namespace quorvellan
