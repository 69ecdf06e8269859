// The pairing header (title and connection-status pill) and the choice between it and the dashboard.
// The pairing panel's fields, the nearby list and code pairing are built on top of this.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/graphics/Color.hpp"

namespace quorvellan {

namespace {

// Arranged views are added once the stack exists as a shared object.
std::shared_ptr<platform::StackView> makeStack(const std::vector<platform::ViewPtr>& arranged) {
    auto stack = platform::View::make<platform::StackView>();
    for (const auto& v : arranged) stack->addArrangedSubview(v);
    return stack;
}

} // namespace

using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::LayoutConstraint;

void MainViewController::buildPairInterface() {
    auto root = view();
    const bool tablet = usesTabletLayout();

    auto brand = brandLabel_ = platform::View::make<platform::Label>();
    brand->setText("TOLVAREN");
    brand->setFont(Font::system(tablet ? 14 : 11, FontWeight::heavy));
    brand->setTextColor(Color::fromHex("#737376"));
    headerTitle_ = platform::View::make<platform::Label>();
    headerTitle_->setText("Connect to your computer");
    headerTitle_->setFont(Font::system(tablet ? 36 : 26, FontWeight::heavy));
    headerTitle_->setTextColor(Color::whiteColor());
    headerTitle_->setNumberOfLines(1);
    headerTitle_->setAdjustsFontSizeToFitWidth(true);
    headerTitle_->setMinimumScaleFactor(0.5);
    auto titleBlock = makeStack({brand, headerTitle_});
    titleBlock->setAxis(platform::LayoutAxis::vertical);
    titleBlock->setSpacing(2);

    statusLabel_ = platform::View::make<platform::Label>();
    statusLabel_->setText(connectionStatus_);
    statusLabel_->setTextColor(Color::whiteColor());
    statusLabel_->setFont(Font::system(12, FontWeight::heavy));
    statusLabel_->setTextAlignment(platform::TextAlignment::center);
    statusLabel_->setBackgroundColor(Color::fromHex("#1d1d1e"));
    statusLabel_->layer().cornerRadius = 18;
    statusLabel_->setClipsToBounds(true);
    statusLabel_->setContentCompressionResistancePriority(platform::LayoutPriority::required,
                                                          platform::LayoutAxis::horizontal);

    header_ = makeStack({titleBlock, statusLabel_});
    header_->setAxis(platform::LayoutAxis::horizontal);
    header_->setAlignment(platform::StackAlignment::center);
    header_->setDistribution(platform::StackDistribution::equalSpacing);
    header_->setSpacing(14);
    header_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(header_);

    nearbyStatusLabel_ = platform::View::make<platform::Label>();
    nearbyStatusLabel_->setTextColor(Color::fromHex("#a3a3a6"));
    nearbyStatusLabel_->setFont(Font::system(13, FontWeight::semibold));
    nearbyStatusLabel_->setNumberOfLines(0);
    nearbyStatusLabel_->setHidden(true);
    nearbyListContainer_ = platform::View::make();
    nearbyListContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The panel's own columns come with the pairing panel; a spacer takes up its minimum height.
    auto spacer = platform::View::make();
    spacer->setContentHuggingPriority(1, platform::LayoutAxis::vertical);
    pairStack_ = makeStack({nearbyStatusLabel_, nearbyListContainer_, spacer});
    pairStack_->setAxis(platform::LayoutAxis::vertical);
    pairStack_->setSpacing(12);
    pairStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pairScrollView_ = platform::View::make<platform::ScrollView>();
    pairScrollView_->alwaysBounceVertical = false;
    pairScrollView_->delaysContentTouches = false;
    pairScrollView_->keyboardDismissMode = platform::KeyboardDismissMode::interactive;
    pairScrollView_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self()));
    pairScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pairScrollView_->addSubview(pairStack_);
    root->addSubview(pairScrollView_);

    constraints_.pairNearbyListHeightConstraint = nearbyListContainer_->heightAnchor().constraintEqualToConstant(tablet ? 126 : 104);
    constraints_.pairPanelMinHeightConstraint =
        pairStack_->heightAnchor().constraintGreaterThanOrEqualToConstant(tablet ? 336 : 306);
    auto& safe = root->safeAreaLayoutGuide();
    pairHeaderConstraints_ = {
        header_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), tablet ? 48 : 18),
        header_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), tablet ? -48 : -18),
        header_->topAnchor().constraintEqualTo(safe.topAnchor(), tablet ? 22 : 10),
        statusLabel_->widthAnchor().constraintGreaterThanOrEqualToConstant(tablet ? 118 : 96),
        statusLabel_->heightAnchor().constraintEqualToConstant(tablet ? 40 : 34),
        pairScrollView_->topAnchor().constraintEqualTo(header_->bottomAnchor(), tablet ? 24 : 14),
    };
    LayoutConstraint::activate(pairHeaderConstraints_);
    LayoutConstraint::activate({
        pairScrollView_->leadingAnchor().constraintEqualTo(safe.leadingAnchor()),
        pairScrollView_->trailingAnchor().constraintEqualTo(safe.trailingAnchor()),
        pairScrollView_->bottomAnchor().constraintEqualTo(safe.bottomAnchor()),
        pairStack_->leadingAnchor().constraintEqualTo(pairScrollView_->contentLayoutGuide().leadingAnchor(), tablet ? 48 : 18),
        pairStack_->trailingAnchor().constraintEqualTo(pairScrollView_->contentLayoutGuide().trailingAnchor(), tablet ? -48 : -18),
        pairStack_->topAnchor().constraintEqualTo(pairScrollView_->contentLayoutGuide().topAnchor()),
        pairStack_->bottomAnchor().constraintEqualTo(pairScrollView_->contentLayoutGuide().bottomAnchor()),
        pairStack_->widthAnchor().constraintEqualTo(pairScrollView_->frameLayoutGuide().widthAnchor(), 1, tablet ? -96 : -36),
        constraints_.pairNearbyListHeightConstraint,
        constraints_.pairPanelMinHeightConstraint,
    });
}

void MainViewController::updatePairHeaderLayout(bool tablet) {
    // The window's traits are known only once the view is in it, so the header follows the device
    // on every layout pass as well as at building time.
    if (pairHeaderConstraints_.size() != 6) return;
    static constexpr double tabletValues[6] = {48, -48, 22, 118, 40, 24};
    static constexpr double phoneValues[6] = {18, -18, 10, 96, 34, 14};
    for (std::size_t i = 0; i < 6; ++i) pairHeaderConstraints_[i]->setConstant(tablet ? tabletValues[i] : phoneValues[i]);
    const auto brandFont = Font::system(tablet ? 14 : 11, FontWeight::heavy);
    if (brandLabel_ && brandLabel_->font() != brandFont) brandLabel_->setFont(brandFont);
    const auto titleFont = Font::system(tablet ? 36 : 26, FontWeight::heavy);
    if (headerTitle_ && headerTitle_->font() != titleFont) headerTitle_->setFont(titleFont);
}

void MainViewController::updatePairedState() {
    const bool paired = keychain().string(tokenKey).has_value() || isDemoMode_;
    if (header_) header_->setHidden(paired);
    if (pairScrollView_) pairScrollView_->setHidden(paired);
    if (pager_) pager_->setHidden(!paired);
    if (pageIndicatorContainer_) pageIndicatorContainer_->setHidden(!paired);
    if (paired) {
        if (connectionRecoveryButton_) connectionRecoveryButton_->setHidden(connectionStatus_ != "RECONNECTING");
        if (env_.browser) {
            if (isDemoMode_) env_.browser->stop();
            else env_.browser->start();
        }
        if (pager_) pager_->setContentOffset({0, 0}, false);
        if (pageDotsView_) {
            pageDotsView_->setCurrentPage(0);
            pageDotsView_->restyleDots();
        }
    } else {
        if (connectionRecoveryButton_) connectionRecoveryButton_->setHidden(true);
        recoveryProbeIds_.clear();
        if (env_.browser) env_.browser->start();
    }
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderPreferences();
}

std::optional<std::string> MainViewController::activeDesktopName() const {
    const auto activeId = keychain().string(activeDesktopIdKey);
    if (!activeId) return std::nullopt;
    for (const auto& d : nearbyDesktops_)
        if (d.id == *activeId) return d.name;
    if (env_.trustedDesktops)
        if (auto credential = env_.trustedDesktops->credential(*activeId)) return credential->name;
    return std::nullopt;
}

void MainViewController::clearOrphanedPairingAfterFreshInstall() {
    // The fresh-install wipe of pairing left in the secret store comes with trusted desktops; until
    // then nothing stored is removed.
}

} // namespace quorvellan
