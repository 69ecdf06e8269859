// The preferences page, the last page of the pager: name, logo and version (the update check), the
// current computer's state with the buttons that leave demo mode or disconnect, and the privacy and
// support row. Built once, on first use; renderPreferences() redraws what changes.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/session/KeychainStore.hpp"

#include "platform/foundation/AppInfo.hpp"
#include "platform/graphics/Color.hpp"
#include "platform/ui/ImageView.hpp"

#include <algorithm>
#include <cctype>

namespace quorvellan {

using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::LayoutConstraint;

namespace {

std::shared_ptr<platform::Label> pageLabel(const std::string& text, double size, FontWeight weight, const Color& color) {
    auto label = platform::View::make<platform::Label>();
    label->setText(text);
    label->setFont(Font::system(size, weight));
    label->setTextColor(color);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.68);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

void configureButton(platform::Button& button, const std::string& title, bool primary) {
    button.setTitle(title);
    button.setTitleColor(Color::whiteColor());
    button.titleLabel().setFont(Font::system(13, FontWeight::heavy));
    button.titleLabel().setAdjustsFontSizeToFitWidth(true);
    button.titleLabel().setMinimumScaleFactor(0.68);
    button.titleLabel().setNumberOfLines(1);
    button.setContentEdgeInsets({0, 10, 0, 10});
    button.layer().cornerRadius = 7;
    button.layer().borderColor = Color::fromHex("#3b3b40");
    button.setBackgroundColor(Color::fromHex(primary ? "#a41f23" : "#242427"));
    button.layer().borderWidth = primary ? 0 : 1;
    button.setTranslatesAutoresizingMaskIntoConstraints(false);
}

std::shared_ptr<platform::StackView> stack(platform::LayoutAxis axis, platform::StackAlignment alignment, double spacing) {
    auto s = platform::View::make<platform::StackView>();
    s->setAxis(axis);
    s->setAlignment(alignment);
    s->setSpacing(spacing);
    s->setTranslatesAutoresizingMaskIntoConstraints(false);
    return s;
}

std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

const platform::AppInfo& MainViewController::appInfo() const {
    return env_.appInfo ? *env_.appInfo : platform::AppInfo::main();
}

std::string MainViewController::versionDescription() const {
    return "Version " + appInfo().shortVersion().value_or("1.0") + "  (" + appInfo().buildVersion().value_or("1") + ")";
}

const std::shared_ptr<ModeView>& MainViewController::preferencesView() {
    if (preferencesView_) return preferencesView_;
    using platform::LayoutAxis;
    using platform::StackAlignment;
    const bool tablet = usesTabletLayout();
    auto pick = [tablet](double phone, double pad) { return tablet ? pad : phone; };
    auto page = platform::View::make<ModeView>();
    preferencesView_ = page;

    // Header: logo, title, subtitle and the version button.
    preferencesLogoView_ = platform::View::make<platform::ImageView>();
    preferencesLogoView_->setImage(platform::Image::named("TolvarenLogo"));
    preferencesLogoView_->setContentMode(platform::ContentMode::scaleAspectFit);
    preferencesLogoView_->setClipsToBounds(true);
    preferencesLogoView_->layer().cornerRadius = pick(11, 15);
    preferencesLogoView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    checkForUpdatesButton_ = platform::View::make<platform::Button>(platform::ButtonType::system);
    checkForUpdatesButton_->setTitle(versionDescription() + " | Check update");
    checkForUpdatesButton_->setTitleColor(Color::fromHex("#d2d2d6"));
    checkForUpdatesButton_->titleLabel().setFont(Font::system(pick(10, 13), FontWeight::regular));
    checkForUpdatesButton_->titleLabel().setLineBreakMode(platform::LineBreakMode::truncateTail);
    checkForUpdatesButton_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::left);
    checkForUpdatesButton_->setAccessibilityLabel("Check the App Store for a Tolvaren update");
    checkForUpdatesButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    checkForUpdatesButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->checkForUpdatesTapped();
    });
    auto titles = stack(LayoutAxis::vertical, StackAlignment::fill, 2);
    titles->addArrangedSubview(pageLabel("Tolvaren", pick(20, 27), FontWeight::heavy, Color::whiteColor()));
    titles->addArrangedSubview(pageLabel("Preferences", pick(10, 13), FontWeight::semibold, Color::fromHex("#8f8f95")));
    titles->addArrangedSubview(checkForUpdatesButton_);
    auto header = stack(LayoutAxis::horizontal, StackAlignment::center, pick(10, 14));
    header->addArrangedSubview(preferencesLogoView_);
    header->addArrangedSubview(titles);

    auto divider = platform::View::make();
    divider->setBackgroundColor(Color::fromHex("#303034"));
    divider->setTranslatesAutoresizingMaskIntoConstraints(false);

    // The current computer.
    preferencesConnectionDot_ = platform::View::make();
    preferencesConnectionDot_->setBackgroundColor(Color::fromHex("#8a1a1d"));
    preferencesConnectionDot_->layer().cornerRadius = pick(5, 6);
    preferencesConnectionDot_->setTranslatesAutoresizingMaskIntoConstraints(false);
    preferencesConnectionStatusLabel_ = pageLabel("", pick(17, 23), FontWeight::heavy, Color::whiteColor());
    preferencesConnectionStatusLabel_->setNumberOfLines(1);
    preferencesConnectionStatusLabel_->setMinimumScaleFactor(0.7);
    auto statusRow = stack(LayoutAxis::horizontal, StackAlignment::center, 9);
    statusRow->addArrangedSubview(preferencesConnectionDot_);
    statusRow->addArrangedSubview(preferencesConnectionStatusLabel_);
    preferencesConnectionDetailLabel_ = pageLabel("", pick(10.5, 14), FontWeight::regular, Color::fromHex("#a0a0a5"));
    preferencesConnectionDetailLabel_->setNumberOfLines(2);
    preferencesConnectionDetailLabel_->setAdjustsFontSizeToFitWidth(false);

    exitDemoButton_ = platform::View::make<platform::Button>(platform::ButtonType::system);
    exitDemoButton_->setTitle("Exit Demo");
    exitDemoButton_->setTitleColor(Color::whiteColor());
    exitDemoButton_->titleLabel().setFont(Font::system(12, FontWeight::heavy));
    exitDemoButton_->setBackgroundColor(Color::fromHex("#242427"));
    exitDemoButton_->layer().cornerRadius = 7;
    exitDemoButton_->layer().borderWidth = 1;
    exitDemoButton_->layer().borderColor = Color::fromHex("#444449");
    exitDemoButton_->setHidden(true);
    exitDemoButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    exitDemoButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->exitDemoMode();
    });
    disconnectComputerButton_ = platform::View::make<platform::Button>(platform::ButtonType::system);
    configureButton(*disconnectComputerButton_, "Disconnect", false);
    disconnectComputerButton_->titleLabel().setFont(Font::system(12, FontWeight::heavy));
    disconnectComputerButton_->setHidden(true);
    disconnectComputerButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->disconnectComputerTapped();
    });
    auto computer = stack(LayoutAxis::vertical, StackAlignment::fill, pick(4, 10));
    computer->addArrangedSubview(pageLabel("CURRENT COMPUTER", pick(9, 12), FontWeight::heavy, Color::fromHex("#89898e")));
    computer->addArrangedSubview(statusRow);
    computer->addArrangedSubview(preferencesConnectionDetailLabel_);
    computer->addArrangedSubview(exitDemoButton_);
    computer->addArrangedSubview(disconnectComputerButton_);

    auto spacer = platform::View::make();
    spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
    spacer->setContentHuggingPriority(250, LayoutAxis::vertical);
    spacer->setContentCompressionResistancePriority(250, LayoutAxis::vertical);

    // Privacy and support.
    auto row = stack(LayoutAxis::horizontal, StackAlignment::fill, 5);
    row->setDistribution(platform::StackDistribution::fillEqually);
    auto rowButton = [&](std::shared_ptr<platform::Button>& slot, const char* title, void (MainViewController::*action)()) {
        slot = platform::View::make<platform::Button>(platform::ButtonType::system);
        configureButton(*slot, title, false);
        slot->titleLabel().setFont(Font::system(pick(9, 10), FontWeight::bold));
        slot->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf(), action] {
            if (auto s = weak.lock()) ((*s).*action)();
        });
        row->addArrangedSubview(slot);
    };
    rowButton(privacyPolicyButton_, "Policy", &MainViewController::privacyPolicyTapped);
    rowButton(termsOfUseButton_, "Terms", &MainViewController::termsOfUseTapped);
    rowButton(analyticsChoicesButton_, "Privacy", &MainViewController::analyticsChoicesTapped);
    auto privacy = stack(LayoutAxis::vertical, StackAlignment::fill, pick(4, 7));
    privacy->addArrangedSubview(pageLabel("PRIVACY & SUPPORT", pick(8.5, 11), FontWeight::heavy, Color::fromHex("#89898e")));
    privacy->addArrangedSubview(row);

    auto column = stack(LayoutAxis::vertical, StackAlignment::fill, pick(6, 14));
    for (const platform::ViewPtr& v : std::vector<platform::ViewPtr>{header, divider, computer, spacer, privacy})
        column->addArrangedSubview(v);
    auto panel = platform::View::make();
    panel->setBackgroundColor(Color::fromHex("#111113"));
    panel->layer().cornerRadius = 8;
    panel->layer().borderWidth = 1;
    panel->layer().borderColor = Color::fromHex("#303034");
    panel->setTranslatesAutoresizingMaskIntoConstraints(false);
    panel->addSubview(column);

    // The row's rest, right of the panel, stays empty.
    auto contentRow = stack(LayoutAxis::horizontal, StackAlignment::fill, pick(10, 16));
    contentRow->addArrangedSubview(panel);
    auto rest = platform::View::make();
    rest->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentRow->addArrangedSubview(rest);
    page->addSubview(contentRow);

    const double inset = pick(12, 20);
    auto& guide = page->safeAreaLayoutGuide();
    auto& c = constraints_;
    c.preferencesTopConstraint = contentRow->topAnchor().constraintEqualTo(guide.topAnchor(), 20);
    c.preferencesBottomConstraint = contentRow->bottomAnchor().constraintEqualTo(guide.bottomAnchor(), -42);
    std::vector<platform::ConstraintPtr> all = {
        preferencesLogoView_->widthAnchor().constraintEqualToConstant(pick(48, 68)),
        preferencesLogoView_->heightAnchor().constraintEqualToConstant(pick(48, 68)),
        divider->heightAnchor().constraintEqualToConstant(1),
        preferencesConnectionDot_->widthAnchor().constraintEqualToConstant(pick(10, 12)),
        preferencesConnectionDot_->heightAnchor().constraintEqualToConstant(pick(10, 12)),
        row->heightAnchor().constraintEqualToConstant(pick(28, 40)),
        column->leadingAnchor().constraintEqualTo(panel->leadingAnchor(), inset),
        column->trailingAnchor().constraintEqualTo(panel->trailingAnchor(), -inset),
        column->topAnchor().constraintEqualTo(panel->topAnchor(), inset),
        column->bottomAnchor().constraintEqualTo(panel->bottomAnchor(), -inset),
        panel->widthAnchor().constraintEqualTo(contentRow->widthAnchor(), pick(0.38, 0.34)),
        c.preferencesTopConstraint,
        c.preferencesBottomConstraint,
    };
    for (auto& button : {exitDemoButton_, disconnectComputerButton_}) {
        auto height = button->heightAnchor().constraintEqualToConstant(pick(30, 42));
        height->setPriority(750);
        all.push_back(height);
    }
    if (tablet) {
        c.preferencesLeadingConstraint = contentRow->leadingAnchor().constraintGreaterThanOrEqualTo(page->leadingAnchor(), 48);
        c.preferencesTrailingConstraint = contentRow->trailingAnchor().constraintLessThanOrEqualTo(page->trailingAnchor(), -48);
        auto width = contentRow->widthAnchor().constraintEqualTo(page->widthAnchor(), 1, -96);
        width->setPriority(750);
        all.insert(all.end(), {contentRow->centerXAnchor().constraintEqualTo(page->centerXAnchor()),
                               contentRow->widthAnchor().constraintLessThanOrEqualToConstant(1180), width});
    } else {
        c.preferencesLeadingConstraint = contentRow->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 24);
        c.preferencesTrailingConstraint = contentRow->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -24);
    }
    all.push_back(c.preferencesLeadingConstraint);
    all.push_back(c.preferencesTrailingConstraint);
    LayoutConstraint::activate(all);
    return preferencesView_;
}

void MainViewController::renderPreferences() {
    if (preferencesView_) {
        const bool optedIn = env_.analytics && env_.analytics->isOptedIn();
        analyticsChoicesButton_->setTitle("Usage");
        analyticsChoicesButton_->setAccessibilityValue(optedIn ? "On" : "Off");
        analyticsChoicesButton_->setAlpha(optedIn ? 1.0 : 0.62);
        preferencesConnectionStatusLabel_->setText(connectionStatus_);
        const bool connected = connectionStatus_ == "CONNECTED";
        preferencesConnectionDot_->setBackgroundColor(
            Color::fromHex(connected ? "#31b46a" : isDemoMode_ ? "#d39b37" : "#8a1a1d"));
        const bool token = keychain().string(tokenKey).has_value();
        exitDemoButton_->setHidden(!isDemoMode_);
        disconnectComputerButton_->setHidden(isDemoMode_ || !token);
        if (isDemoMode_) {
            preferencesConnectionDetailLabel_->setText("On-device simulation\nNo desktop required");
        } else {
            // The name of the first nearby desktop one of whose addresses is the client's.
            std::string name = "Saved desktop";
            if (client_) {
                const auto& server = client_->serverUrl();
                const auto matches = [&](const platform::Url& u) {
                    return lower(u.host()) == lower(server.host()) && u.port() == server.port();
                };
                for (const auto& d : nearbyDesktops_)
                    if (std::ranges::any_of(d.candidateUrls, matches)) {
                        name = d.name;
                        break;
                    }
            }
            if (connected)
                preferencesConnectionDetailLabel_->setText(
                    name + "\n" + (client_ && client_->isCableConnected() ? "USB connection" : "Secure local connection"));
            else if (token)
                preferencesConnectionDetailLabel_->setText(name + "\nWaiting for companion");
            else
                preferencesConnectionDetailLabel_->setText("No paired desktop\nOpen pairing to connect");
        }
    }
    // The dashboard hears of it too (its interim page, while that exists).
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderPreferences();
}

} // namespace quorvellan
