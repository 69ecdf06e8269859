// The preferences page, the last page of the pager: name, logo and version (the update check), the
// current computer's state with the buttons that leave demo mode or disconnect, and the privacy and
// support row. Built once, on first use; renderPreferences() redraws what changes.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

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

// Builds a label ready for auto layout in a system font of the given size and weight. It may
// shrink its text to 68% of that size to fit its width; callers that want wrapping instead switch
// the fitting off afterwards, as the detail label and the foot note do.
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

// Gives a button the shared look: a one-line, heavy, 13-point white title that may shrink to 68%,
// 10-point side insets and rounded corners. A primary button takes the other fill and a border
// width of 0; a secondary one keeps a 1-point border. Callers that need another title size must
// set the font after this call, because this call overwrites it.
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

// Makes a stack view for auto layout with the given axis, alignment and fixed spacing; sizedStack
// wraps it when the spacing must follow the phone / tablet choice.
std::shared_ptr<platform::StackView> stack(platform::LayoutAxis axis, platform::StackAlignment alignment, double spacing) {
    auto s = platform::View::make<platform::StackView>();
    s->setAxis(axis);
    s->setAlignment(alignment);
    s->setSpacing(spacing);
    s->setTranslatesAutoresizingMaskIntoConstraints(false);
    return s;
}

// Gives a view the rounded, bordered background shared by the settings panel and the overview
// panel. The insets of their content are added later, as constraints in preferencesView().
void configurePanel(platform::View& panel) {
    panel.setBackgroundColor(Color::fromHex("#111113"));
    panel.layer().cornerRadius = 8;
    panel.layer().borderWidth = 1;
    panel.layer().borderColor = Color::fromHex("#303034");
    panel.setTranslatesAutoresizingMaskIntoConstraints(false);
}

} // namespace

// An injected env_.appInfo takes precedence over the platform's main application info, so the
// version text comes from whichever is set.
const platform::AppInfo& MainViewController::appInfo() const {
    return env_.appInfo ? *env_.appInfo : platform::AppInfo::main();
}

// A missing short version falls back to "1.0" and a missing build to "1". For example, short
// version 2.3 and build 41 give "Version 2.3  (41)", with two spaces before the parenthesis.
std::string MainViewController::versionDescription() const {
    return "Version " + appInfo().shortVersion().value_or("1.0") + "  (" + appInfo().buildVersion().value_or("1") + ")";
}

// The page is built lazily on the first call and cached; every later call returns the same view,
// and renderPreferences() only updates it.
const std::shared_ptr<ModeView>& MainViewController::preferencesView() {
    if (preferencesView_) return preferencesView_;
    using platform::LayoutAxis;
    using platform::StackAlignment;
    // Every phone / tablet value is set through a sizer, so that the layout pass can set them all
    // again when the choice changes: the page is built before the window's idiom reaches the
    // controller, and a window may be resized across the tablet threshold later.
    const bool tablet = usesTabletLayout();
    // pick fixes a value for the layout known at build time. Anything that must follow later
    // changes is also registered through sized, whose closures choose again from their bool
    // argument.
    auto pick = [tablet](double phone, double pad) { return tablet ? pad : phone; };
    // The collected closures are moved into preferencesSizers_ at the end. Each one holds its view
    // or constraint by shared pointer, so those stay alive as long as the sizers do.
    std::vector<std::function<void(bool)>> sizers;
    auto sized = [&sizers](std::function<void(bool)> f) { sizers.push_back(std::move(f)); };
    // The label gets its font twice: once now through pick, and again from its sizer on every
    // phone / tablet change.
    auto sizedLabel = [&](const std::string& text, double phone, double pad, FontWeight weight, const Color& color) {
        auto label = pageLabel(text, pick(phone, pad), weight, color);
        sized([label, phone, pad, weight](bool t) { label->setFont(Font::system(t ? pad : phone, weight)); });
        return label;
    };
    // Unlike the others, this sets the font only inside the sizer. The title gets its size when
    // applyPreferencesSizes runs at the end of construction, which is certain to happen because
    // preferencesTabletSizes_ is reset just before.
    auto sizedButtonFont = [&](const std::shared_ptr<platform::Button>& button, double phone, double pad, FontWeight weight) {
        sized([button, phone, pad, weight](bool t) { button->titleLabel().setFont(Font::system(t ? pad : phone, weight)); });
    };
    // The sizer writes the spacing only when it differs from the current value, so a repeat with
    // the same choice leaves the stack alone.
    auto sizedStack = [&](platform::LayoutAxis axis, platform::StackAlignment alignment, double phone, double pad) {
        auto s = stack(axis, alignment, pick(phone, pad));
        sized([s, phone, pad](bool t) {
            if (s->spacing() != (t ? pad : phone)) s->setSpacing(t ? pad : phone);
        });
        return s;
    };
    // Constraints are created with constant 0 and receive their real value here; the logo width,
    // for example, becomes 48 on a phone and 68 on a tablet. The constraint is returned so it can
    // go straight into the activation list.
    auto sizedConstant = [&](platform::ConstraintPtr constraint, double phone, double pad) {
        constraint->setConstant(pick(phone, pad));
        sized([constraint, phone, pad](bool t) { constraint->setConstant(t ? pad : phone); });
        return constraint;
    };
    auto page = platform::View::make<ModeView>();
    preferencesView_ = page;

    // Header: logo, title, subtitle and the version button.
    preferencesLogoView_ = platform::View::make<platform::ImageView>();
    preferencesLogoView_->setImage(platform::Image::named("TolvarenLogo"));
    preferencesLogoView_->setContentMode(platform::ContentMode::scaleAspectFit);
    preferencesLogoView_->setClipsToBounds(true);
    // The logo's corner radius (11 on a phone, 15 on a tablet) is set only by this sizer, so it is
    // applied in the first applyPreferencesSizes run.
    sized([logo = preferencesLogoView_](bool t) { logo->layer().cornerRadius = t ? 15 : 11; });
    preferencesLogoView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    checkForUpdatesButton_ = platform::View::make<platform::Button>(platform::ButtonType::system);
    // The title is fixed when the page is built; renderPreferences() never changes it.
    checkForUpdatesButton_->setTitle(versionDescription() + " | Check update");
    checkForUpdatesButton_->setTitleColor(Color::fromHex("#d2d2d6"));
    sizedButtonFont(checkForUpdatesButton_, 10, 13, FontWeight::regular);
    checkForUpdatesButton_->titleLabel().setLineBreakMode(platform::LineBreakMode::truncateTail);
    checkForUpdatesButton_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::left);
    checkForUpdatesButton_->setAccessibilityLabel("Check the App Store for a Tolvaren update");
    checkForUpdatesButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The closure keeps only a weak reference, so the button does not keep the controller alive. A
    // tap that arrives after the controller is gone does nothing.
    checkForUpdatesButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->checkForUpdatesTapped();
    });
    auto titles = stack(LayoutAxis::vertical, StackAlignment::fill, 2);
    titles->addArrangedSubview(sizedLabel("Tolvaren", 20, 27, FontWeight::heavy, Color::whiteColor()));
    titles->addArrangedSubview(sizedLabel("Preferences", 10, 13, FontWeight::semibold, Color::fromHex("#8f8f95")));
    titles->addArrangedSubview(checkForUpdatesButton_);
    auto header = sizedStack(LayoutAxis::horizontal, StackAlignment::center, 10, 14);
    header->addArrangedSubview(preferencesLogoView_);
    header->addArrangedSubview(titles);

    // The divider's one-point height comes from the constraint list further down.
    auto divider = platform::View::make();
    divider->setBackgroundColor(Color::fromHex("#303034"));
    divider->setTranslatesAutoresizingMaskIntoConstraints(false);

    // The current computer.
    preferencesConnectionDot_ = platform::View::make();
    preferencesConnectionDot_->setBackgroundColor(Color::fromHex("#8a1a1d"));
    // The radius is half of the dot's 10 / 12-point size (5 and 6), so the dot draws as a circle
    // in both layouts.
    sized([dot = preferencesConnectionDot_](bool t) { dot->layer().cornerRadius = t ? 6 : 5; });
    preferencesConnectionDot_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The text comes from renderPreferences(). The minimum scale of 0.7 replaces the 0.68 that
    // pageLabel set.
    preferencesConnectionStatusLabel_ = sizedLabel("", 17, 23, FontWeight::heavy, Color::whiteColor());
    preferencesConnectionStatusLabel_->setNumberOfLines(1);
    preferencesConnectionStatusLabel_->setMinimumScaleFactor(0.7);
    auto statusRow = stack(LayoutAxis::horizontal, StackAlignment::center, 9);
    statusRow->addArrangedSubview(preferencesConnectionDot_);
    statusRow->addArrangedSubview(preferencesConnectionStatusLabel_);
    // renderPreferences() always writes two lines separated by a newline, so this label gets two
    // lines and wraps instead of shrinking.
    preferencesConnectionDetailLabel_ = sizedLabel("", 10.5, 14, FontWeight::regular, Color::fromHex("#a0a0a5"));
    preferencesConnectionDetailLabel_->setNumberOfLines(2);
    preferencesConnectionDetailLabel_->setAdjustsFontSizeToFitWidth(false);

    // This button is styled by hand rather than through configureButton, and its 12-point font has
    // no sizer. It stays hidden until renderPreferences() finds demo mode.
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
    // The fixed 12-point font must come after configureButton, which sets 13. The button stays
    // hidden until renderPreferences() sees a token outside demo mode.
    configureButton(*disconnectComputerButton_, "Disconnect", false);
    disconnectComputerButton_->titleLabel().setFont(Font::system(12, FontWeight::heavy));
    disconnectComputerButton_->setHidden(true);
    disconnectComputerButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->disconnectComputerTapped();
    });
    auto computer = sizedStack(LayoutAxis::vertical, StackAlignment::fill, 4, 10);
    computer->addArrangedSubview(sizedLabel("CURRENT COMPUTER", 9, 12, FontWeight::heavy, Color::fromHex("#89898e")));
    computer->addArrangedSubview(statusRow);
    computer->addArrangedSubview(preferencesConnectionDetailLabel_);
    computer->addArrangedSubview(exitDemoButton_);
    computer->addArrangedSubview(disconnectComputerButton_);

    // With hugging and compression resistance both at 250, the spacer absorbs the column's spare
    // height, which pushes the privacy section to the foot of the panel.
    auto spacer = platform::View::make();
    spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
    spacer->setContentHuggingPriority(250, LayoutAxis::vertical);
    spacer->setContentCompressionResistancePriority(250, LayoutAxis::vertical);

    // Privacy and support.
    auto row = stack(LayoutAxis::horizontal, StackAlignment::fill, 5);
    // fillEqually gives the three buttons the same width whatever their titles.
    row->setDistribution(platform::StackDistribution::fillEqually);
    // action is a member-function pointer and is called on the locked controller, so one helper
    // can wire all three buttons. The font size (9 / 10) comes only from the sizer.
    auto rowButton = [&](std::shared_ptr<platform::Button>& slot, const char* title, void (MainViewController::*action)()) {
        slot = platform::View::make<platform::Button>(platform::ButtonType::system);
        configureButton(*slot, title, false);
        sizedButtonFont(slot, 9, 10, FontWeight::bold);
        slot->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf(), action] {
            if (auto s = weak.lock()) ((*s).*action)();
        });
        row->addArrangedSubview(slot);
    };
    rowButton(privacyPolicyButton_, "Policy", &MainViewController::privacyPolicyTapped);
    rowButton(termsOfUseButton_, "Terms", &MainViewController::termsOfUseTapped);
    rowButton(analyticsChoicesButton_, "Privacy", &MainViewController::analyticsChoicesTapped);
    auto privacy = sizedStack(LayoutAxis::vertical, StackAlignment::fill, 4, 7);
    privacy->addArrangedSubview(sizedLabel("PRIVACY & SUPPORT", 8.5, 11, FontWeight::heavy, Color::fromHex("#89898e")));
    privacy->addArrangedSubview(row);

    // This is the top-to-bottom order of the settings panel; the spacer must stay between computer
    // and privacy for the bottom alignment to work.
    auto column = sizedStack(LayoutAxis::vertical, StackAlignment::fill, 6, 14);
    for (const platform::ViewPtr& v : std::vector<platform::ViewPtr>{header, divider, computer, spacer, privacy})
        column->addArrangedSubview(v);
    auto panel = platform::View::make();
    configurePanel(*panel);
    panel->addSubview(column);
    preferencesSettingsPanel_ = panel;

    // The rest of the row, right of the settings panel: an overview in the same look, two columns
    // of sections whose values renderPreferences() fills. Without it the page is a third full.
    preferencesOverviewRows_.clear();
    // Each row pairs a name label with a right-aligned value label. The value's lower hugging (200
    // against 260) hands it the spare width, and it truncates at the tail. The value is recorded
    // in preferencesOverviewRows_ under the row's name, which is the key that
    // renderPreferencesOverview() and preferencesOverviewValue() match on, so the names here must
    // match the strings used there exactly.
    auto section = [&](const char* heading, std::initializer_list<const char*> rows) {
        auto s = sizedStack(LayoutAxis::vertical, StackAlignment::fill, 5, 9);
        s->addArrangedSubview(sizedLabel(heading, 9, 12, FontWeight::heavy, Color::fromHex("#89898e")));
        for (const char* name : rows) {
            auto nameLabel = sizedLabel(name, 10.5, 14, FontWeight::regular, Color::fromHex("#a0a0a5"));
            nameLabel->setNumberOfLines(1);
            nameLabel->setContentHuggingPriority(260, LayoutAxis::horizontal);
            auto value = sizedLabel("", 12, 16, FontWeight::heavy, Color::whiteColor());
            value->setNumberOfLines(1);
            value->setTextAlignment(platform::TextAlignment::right);
            value->setLineBreakMode(platform::LineBreakMode::truncateTail);
            value->setContentHuggingPriority(200, LayoutAxis::horizontal);
            value->setContentCompressionResistancePriority(740, LayoutAxis::horizontal);
            auto line = stack(LayoutAxis::horizontal, StackAlignment::center, 8);
            line->addArrangedSubview(nameLabel);
            line->addArrangedSubview(value);
            s->addArrangedSubview(line);
            preferencesOverviewRows_.emplace_back(name, value);
        }
        return s;
    };
    // A flexible fill view goes last in each column, so the sections sit at the top instead of
    // spreading out.
    auto overviewColumn = [&](std::initializer_list<platform::ViewPtr> sections) {
        auto c = sizedStack(LayoutAxis::vertical, StackAlignment::fill, 12, 22);
        for (const auto& v : sections) c->addArrangedSubview(v);
        auto fill = platform::View::make();
        fill->setTranslatesAutoresizingMaskIntoConstraints(false);
        fill->setContentHuggingPriority(250, LayoutAxis::vertical);
        fill->setContentCompressionResistancePriority(250, LayoutAxis::vertical);
        c->addArrangedSubview(fill);
        return c;
    };
    // fillEqually splits the overview into two columns of equal width.
    auto overviewColumns = sizedStack(LayoutAxis::horizontal, StackAlignment::fill, 16, 28);
    overviewColumns->setDistribution(platform::StackDistribution::fillEqually);
    overviewColumns->addArrangedSubview(overviewColumn({section("CONNECTION", {"Link", "Address"}),
                                                        section("COMPUTERS", {"Paired", "Nearby"})}));
    overviewColumns->addArrangedSubview(overviewColumn({section("SHARING", {"Clipboard", "Usage data"}),
                                                        section("UPDATES", {"Automatic check"})}));
    // A note at the foot, level with the privacy row: where the values above are changed.
    auto note = sizedLabel("Usage chooses what this device shares. Check update asks the App Store for a newer version.",
                           9.5, 12, FontWeight::regular, Color::fromHex("#8f8f95"));
    note->setNumberOfLines(2);
    note->setAdjustsFontSizeToFitWidth(false);
    auto overviewStack = sizedStack(LayoutAxis::vertical, StackAlignment::fill, 6, 14);
    overviewStack->addArrangedSubview(overviewColumns);
    overviewStack->addArrangedSubview(note);
    auto overview = platform::View::make();
    configurePanel(*overview);
    overview->addSubview(overviewStack);
    preferencesOverviewPanel_ = overview;

    // The row holds the settings panel and the overview side by side. The panel's share of the
    // width and the row's edges come from the phone or tablet form below.
    auto contentRow = sizedStack(LayoutAxis::horizontal, StackAlignment::fill, 10, 16);
    contentRow->addArrangedSubview(panel);
    contentRow->addArrangedSubview(overview);
    page->addSubview(contentRow);

    auto& guide = page->safeAreaLayoutGuide();
    auto& c = constraints_;
    // The row sits 20 points below the safe area's top and 42 above its bottom. Both constraints
    // are kept in constraints_ rather than only activated.
    c.preferencesTopConstraint = contentRow->topAnchor().constraintEqualTo(guide.topAnchor(), 20);
    c.preferencesBottomConstraint = contentRow->bottomAnchor().constraintEqualTo(guide.bottomAnchor(), -42);
    // Just below required: when the window shrinks, one solve sees the page at its new height while
    // the safe-area guide still carries the old inset (it follows a round later); the row gives
    // way for that solve instead of being reported unsatisfiable. Any settled layout meets it.
    c.preferencesBottomConstraint->setPriority(999);
    // Every constant in this list is already set by sizedConstant, so nothing is activated with
    // its placeholder 0.
    std::vector<platform::ConstraintPtr> all = {
        sizedConstant(preferencesLogoView_->widthAnchor().constraintEqualToConstant(0), 48, 68),
        sizedConstant(preferencesLogoView_->heightAnchor().constraintEqualToConstant(0), 48, 68),
        divider->heightAnchor().constraintEqualToConstant(1),
        sizedConstant(preferencesConnectionDot_->widthAnchor().constraintEqualToConstant(0), 10, 12),
        sizedConstant(preferencesConnectionDot_->heightAnchor().constraintEqualToConstant(0), 10, 12),
        sizedConstant(row->heightAnchor().constraintEqualToConstant(0), 28, 40),
        c.preferencesTopConstraint,
        c.preferencesBottomConstraint,
    };
    // Panel column and overview inset 12 / 20 inside their panels.
    for (const auto& [inner, outer] : {std::pair<platform::ViewPtr, platform::ViewPtr>{column, panel}, {overviewStack, overview}}) {
        // The trailing and bottom constants are negative because they are measured from the inner
        // edge to the outer edge; a constant of -12 keeps the inner view 12 points inside.
        all.push_back(sizedConstant(inner->leadingAnchor().constraintEqualTo(outer->leadingAnchor()), 12, 20));
        all.push_back(sizedConstant(inner->trailingAnchor().constraintEqualTo(outer->trailingAnchor()), -12, -20));
        all.push_back(sizedConstant(inner->topAnchor().constraintEqualTo(outer->topAnchor()), 12, 20));
        all.push_back(sizedConstant(inner->bottomAnchor().constraintEqualTo(outer->bottomAnchor()), -12, -20));
    }
    for (auto& button : {exitDemoButton_, disconnectComputerButton_}) {
        // A priority of 750, below required, lets these heights give way when the panel is too
        // short to fit everything at 30 / 42 points.
        auto height = sizedConstant(button->heightAnchor().constraintEqualToConstant(0), 30, 42);
        height->setPriority(750);
        all.push_back(height);
    }
    LayoutConstraint::activate(all);

    // The two forms of the settings panel's share and of the row's edges; one of each is active.
    // The layout pass retunes the edges' constants (the notch-aware layout), so the stored edge
    // constraints are always the active form's.
    const std::vector<platform::ConstraintPtr> phoneForm = {
        panel->widthAnchor().constraintEqualTo(contentRow->widthAnchor(), 0.38),
        contentRow->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 24),
        contentRow->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -24),
    };
    // On a tablet the row aims for the page width minus 96 (48 on each side). At priority 750 it
    // yields to the 1180 cap: a 1366-point page asks for 1270, gets 1180, and is centred with 93
    // points on each side.
    auto tabletWidth = contentRow->widthAnchor().constraintEqualTo(page->widthAnchor(), 1, -96);
    tabletWidth->setPriority(750);
    // Both forms must keep leading at index 1 and trailing at index 2, because the sizer below
    // picks them by position.
    const std::vector<platform::ConstraintPtr> tabletForm = {
        panel->widthAnchor().constraintEqualTo(contentRow->widthAnchor(), 0.34),
        contentRow->leadingAnchor().constraintGreaterThanOrEqualTo(page->leadingAnchor(), 48),
        contentRow->trailingAnchor().constraintLessThanOrEqualTo(page->trailingAnchor(), -48),
        contentRow->centerXAnchor().constraintEqualTo(page->centerXAnchor()),
        contentRow->widthAnchor().constraintLessThanOrEqualToConstant(1180),
        tabletWidth,
    };
    // The other form is deactivated before this one is activated, so the two width shares (0.38
    // and 0.34) are never required at the same time. The stored edge constraints then always point
    // at the active form.
    sized([this, phoneForm, tabletForm](bool t) {
        LayoutConstraint::deactivate(t ? phoneForm : tabletForm);
        const auto& form = t ? tabletForm : phoneForm;
        LayoutConstraint::activate(form);
        constraints_.preferencesLeadingConstraint = form[1];
        constraints_.preferencesTrailingConstraint = form[2];
    });
    preferencesSizers_ = std::move(sizers);
    // Clearing the remembered choice makes the next call run every sizer. That run applies the
    // sizer-only fonts and radii and activates one width form.
    preferencesTabletSizes_.reset();
    applyPreferencesSizes(tablet);
    return preferencesView_;
}

// This does nothing before the page exists or when the choice matches the last one applied; for
// example, tablet followed by tablet again runs no sizer. The first call after a build always
// runs, because an empty optional equals no bool.
void MainViewController::applyPreferencesSizes(bool tablet) {
    if (!preferencesView_ || preferencesTabletSizes_ == tablet) return;
    preferencesTabletSizes_ = tablet;
    for (const auto& sizer : preferencesSizers_) sizer(tablet);
}

// The search returns the first row with this name. It returns an empty string for an unknown name
// or before the page has been built.
std::string MainViewController::preferencesOverviewValue(std::string_view row) const {
    for (const auto& [name, label] : preferencesOverviewRows_)
        if (name == row) return label->text();
    return "";
}

void MainViewController::renderPreferencesOverview(bool connected, bool token, bool optedIn) {
    // A label is written only when its text would change. A row name that no section created
    // matches nothing and is silently ignored.
    auto set = [this](std::string_view row, const std::string& text) {
        for (const auto& [name, label] : preferencesOverviewRows_)
            if (name == row && label->text() != text) label->setText(text);
    };
    // The plural suffix carries its own leading space, so 3 with " computers" gives "3 computers",
    // 1 gives the singular text and 0 the none text.
    auto count = [](std::size_t n, const char* none, const char* one, const char* many) {
        return n == 0 ? std::string(none) : n == 1 ? std::string(one) : std::to_string(n) + many;
    };
    const bool cable = client() && client()->isCableConnected();
    set("Link", isDemoMode_ ? "Simulation" : connected ? (cable ? "USB cable" : "Local network") : "Not connected");
    // Host and port only: the address never carries the token.
    std::string address = "Not paired";
    // Demo mode takes precedence. Without a token or a client the address stays "Not paired".
    if (isDemoMode_) {
        address = "On this device";
    } else if (token && client()) {
        const auto& url = client()->serverUrl();
        const std::string host = url.host();
        if (host.empty()) {
            // A cable pairing whose desktop discovery has not found: the cable is the address.
            address = "USB cable";
        } else {
            // A host containing a colon is an IPv6 literal and gets brackets, so "fe80::1" with
            // port 8080 shows as "[fe80::1]:8080". A URL without a port shows the host alone.
            address = host.find(':') != std::string::npos ? "[" + host + "]" : host;
            if (url.port()) address += ":" + std::to_string(*url.port());
        }
    }
    set("Address", address);
    // The count comes from the trusted-desktop store and is 0 when no store is set.
    const std::size_t paired = env_.trustedDesktops ? env_.trustedDesktops->allCredentials().size() : 0;
    set("Paired", count(paired, "None", "1 computer", " computers"));
    set("Nearby", isDemoMode_ ? "Search off" : count(nearby_->desktops().size(), "None found", "1 found", " found"));
    set("Clipboard", env_.defaults && env_.defaults->getBool(clipboardSharingKey) ? "On" : "Off");
    set("Usage data", optedIn ? "On" : "Off");
    // The callback is tested before it is called, so an unset callback reads as Off instead of
    // failing.
    const bool automatic = env_.shouldAutomaticallyCheckForAppStoreUpdate && env_.shouldAutomaticallyCheckForAppStoreUpdate();
    set("Automatic check", automatic ? "Daily" : "Off");
}

// A cable connection is named first, whatever its scheme. Otherwise the scheme is compared in
// lowercase, and a present but empty fingerprint does not count as pinned.
std::string MainViewController::connectionKindText() const {
    if (client() && client()->isCableConnected()) return "USB connection";
    // Only a TLS session pinned to the desktop's certificate is called secure; a plain one carries
    // the token and everything else in the clear.
    const bool pinnedTls = client() && apptext::lowercased(client()->serverUrl().scheme()) == "https" && client()->certificateSha256() &&
                           !client()->certificateSha256()->empty();
    return pinnedTls ? "Secure local connection" : "Local connection (not encrypted)";
}

// Before the page is built, only the dashboard forwarding at the end runs.
void MainViewController::renderPreferences() {
    if (preferencesView_) {
        const bool optedIn = env_.analytics && env_.analytics->isOptedIn();
        analyticsChoicesButton_->setTitle("Usage");
        analyticsChoicesButton_->setAccessibilityValue(optedIn ? "On" : "Off");
        // The title stays "Usage" in both states; the on / off state shows through the
        // accessibility value and the dimmed alpha of 0.62.
        analyticsChoicesButton_->setAlpha(optedIn ? 1.0 : 0.62);
        preferencesConnectionStatusLabel_->setText(sessionStatus_.status());
        const bool connected = sessionStatus_.connected();
        // Connected takes precedence over demo mode, so only a disconnected demo gets the middle
        // colour.
        preferencesConnectionDot_->setBackgroundColor(
            Color::fromHex(connected ? "#31b46a" : isDemoMode_ ? "#d39b37" : "#8a1a1d"));
        const bool token = keychain().string(tokenKey).has_value();
        exitDemoButton_->setHidden(!isDemoMode_);
        // Disconnect shows only outside demo mode and only when a token is stored.
        disconnectComputerButton_->setHidden(isDemoMode_ || !token);
        renderPreferencesOverview(connected, token, optedIn);
        if (isDemoMode_) {
            preferencesConnectionDetailLabel_->setText("On-device simulation\nNo desktop required");
        } else {
            // The name of the first nearby desktop one of whose addresses is the client's.
            std::string name = "Saved desktop";
            if (client()) {
                const auto& server = client()->serverUrl();
                // Hosts are compared in lowercase and ports exactly. An absent port matches only
                // an absent port, so a candidate without a port never matches a server URL that
                // names one.
                const auto matches = [&](const platform::Url& u) {
                    return apptext::lowercased(u.host()) == apptext::lowercased(server.host()) && u.port() == server.port();
                };
                for (const auto& d : nearby_->desktops())
                    if (std::ranges::any_of(d.candidateUrls, matches)) {
                        name = d.name;
                        break;
                    }
            }
            // The detail has three cases: connected shows the name and the connection kind, paired
            // but not connected shows the name and a waiting line, and unpaired shows a prompt to
            // pair.
            if (connected)
                preferencesConnectionDetailLabel_->setText(name + "\n" + connectionKindText());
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
