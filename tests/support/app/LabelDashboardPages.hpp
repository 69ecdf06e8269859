/*
 * Each build* override creates one ModeView page, stores that page's main label in labels_ under
 * its DashboardPage index, and writes every constraint it creates into the shared
 * MainScreenConstraints so the controller under test can retune the layout later. After the pages
 * are built, rendering only touches labels. renderState refreshes page 0 from the host and
 * forwards the music to renderMusic. updateClock refreshes page 0 and the date line. The other
 * render hooks do nothing. The host pointer arrives through attach, and until it and the matching
 * page exist, the updates that need them return without effect.
 */
#pragma once
// Dashboard pages for controller tests: each page a label (page 0: the status word, the desktop's
// platform and the track title) carrying every constraint the main-screen layout sets, so layout and
// pager tests run without the real dashboard's widgets.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/StackBuilding.hpp"
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "Quorvellan/seams/Surfaces.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"

#include <array>
#include <ctime>
#include <memory>

namespace qvtest {

using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::LayoutConstraint;
using platform::View;
using platform::ViewPtr;
using quorvellan::DashboardPage;
using quorvellan::MainScreenConstraints;
using quorvellan::ModeView;
using quorvellan::MusicIcon;
using quorvellan::MusicIconButton;
using quorvellan::MusicIconButtonStyle;
using quorvellan::FittedLabelStyle;

// The label fields below stay null until the matching build* override has run, which is why every
// update method checks them before use.
class LabelDashboardPages final : public quorvellan::LazyDashboardPages {
public:
    // Only a raw pointer is kept, so the host must outlive these pages; refreshStatus does nothing
    // until this has been called.
    void attach(quorvellan::DashboardHost& host) override { host_ = &host; }
    void installLyricsOverlay(platform::View&) override {}
    // Only the state's music is used from the argument; page 0's text is read back from the host
    // through refreshStatus, not from this state.
    void renderState(const quorvellan::QuorvellanState& state) override;
    void renderMusic(const quorvellan::MusicState& music) override;
    void renderSystem(const quorvellan::SystemState&) override {}
    void renderPreferences() override {}
    void updateClock() override;
    void updatePlaybackProgressFrame() override {}
    void resetArtworkLoading(bool) override {}
    void invalidateDeckRender() override {}
    void resetPlaybackClock() override {}
    void hideLyricsNow() override {}
    void showArtwork(const platform::Image&) override {}

    // The text page 0 shows for a status word and state.
    static std::string statusText(const std::string& status, const std::optional<quorvellan::QuorvellanState>& state);
    // Indexed by the enum's integer value, which must be below kDashboardPageCount; the pointer is
    // null for a page that has not been built yet.
    const std::shared_ptr<platform::Label>& pageLabel(DashboardPage page) const { return labels_[int(page)]; }

private:
    // Each build* returns a new page, stores its label in labels_ and fills only its own group of
    // fields in c; building a page again replaces the stored label.
    ViewPtr buildClock(MainScreenConstraints& c) override;
    ViewPtr buildMusic(MainScreenConstraints& c) override;
    ViewPtr buildSystem(MainScreenConstraints& c) override;
    ViewPtr buildDeck(MainScreenConstraints& c) override;
    ViewPtr buildPreferences(MainScreenConstraints& c) override;
    // Rewrites page 0 from the host's connection status and current state; shared by renderState
    // and updateClock.
    void refreshStatus();

    quorvellan::DashboardHost* host_ = nullptr;
    // One label per page, the one tests read: the status text for clock, the track title for
    // music, and the captions for system, deck and preferences.
    std::array<std::shared_ptr<platform::Label>, quorvellan::kDashboardPageCount> labels_;
    // Kept apart from labels_ because renderMusic writes to both track and artist; the artist
    // label has no slot in labels_ at all.
    std::shared_ptr<platform::Label> trackLabel_;
    std::shared_ptr<platform::Label> artistLabel_;
    // Only buildClock sets this, and only updateClock writes to it afterwards.
    std::shared_ptr<platform::Label> dateLabel_;
};

namespace labelpages {

// Autoresizing-mask translation is turned off, so the label is placed only by the constraints its
// caller activates.
inline std::shared_ptr<platform::Label> makeLabel(const std::string& text, double size, FontWeight weight, Color color) {
    auto label = View::make<platform::Label>();
    label->setText(text);
    label->setFont(Font::system(size, weight));
    label->setTextColor(color);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

// A rounded dark card holding a centred caption: the body of a page that is not built yet.
inline ViewPtr makeCard(const std::shared_ptr<platform::Label>& caption) {
    // The card gets no size of its own: buildClock fixes its height, while buildSystem and
    // buildPreferences pin its edges to the page.
    auto card = View::make();
    card->setBackgroundColor(Color::fromHex("#141416"));
    card->layer().cornerRadius = 18;
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    caption->setTextAlignment(platform::TextAlignment::center);
    // With no line limit the caption can wrap, so the multi-line text from statusText grows the
    // label; the 16-point inequalities keep it inside the card while it stays centred.
    caption->setNumberOfLines(0);
    card->addSubview(caption);
    LayoutConstraint::activate({
        caption->centerXAnchor().constraintEqualTo(card->centerXAnchor()),
        caption->centerYAnchor().constraintEqualTo(card->centerYAnchor()),
        caption->leadingAnchor().constraintGreaterThanOrEqualTo(card->leadingAnchor(), 16),
        caption->trailingAnchor().constraintLessThanOrEqualTo(card->trailingAnchor(), -16),
    });
    return card;
}

inline std::string dateLine() {
    // Reads the main loop's wall clock rather than std::time, so the text follows whatever that
    // clock reports; microseconds are cut to whole seconds, e.g. 90'000'000 µs becomes 90 s after
    // the epoch.
    const std::time_t seconds = std::time_t(platform::MainLoop::main().clock().wallMicros() / 1'000'000);
    std::tm local{};
    // localtime_r fills the local struct instead of shared static storage; the result is in the
    // process's local time zone.
    localtime_r(&seconds, &local);
    char text[64];
    // Weekday, day and month name, then two spaces and 24-hour time to the minute, so the text
    // changes at most once a minute; 64 bytes holds this line.
    std::strftime(text, sizeof text, "%A, %d %B  %H:%M", &local);
    return text;
}

} // namespace labelpages

// Builds one line per item: the status word, then only when a state exists its desktop platform
// ("macos" if unset) and its title when present and non-empty. Example: status "ONLINE" with no
// platform and title "Song" gives the three lines ONLINE, macos, Song; with no state it is just
// ONLINE.
inline std::string LabelDashboardPages::statusText(const std::string& status, const std::optional<quorvellan::QuorvellanState>& state) {
    std::string text = status;
    if (state) {
        text += "\n" + state->desktopPlatform.value_or("macos");
        if (state->music.title && !state->music.title->empty()) text += "\n" + *state->music.title;
    }
    return text;
}

// Stacks the status card above the date line. The stack is centred with at least 20 points on each
// side, and its 660-point width has priority 750, so the required side inequalities win on a
// narrow page.
inline ViewPtr LabelDashboardPages::buildClock(MainScreenConstraints& c) {
    auto page = View::make<ModeView>();
    // "OFFLINE" is only the first text; refreshStatus replaces it once a host is attached and a
    // render or clock update runs.
    auto status = labelpages::makeLabel("OFFLINE", 34, FontWeight::heavy, Color::whiteColor());
    labels_[int(DashboardPage::clock)] = status;
    auto face = labelpages::makeCard(status);
    auto date = labelpages::makeLabel(labelpages::dateLine(), 25, FontWeight::heavy, Color::fromHex("#a3a3a6"));
    date->setTextAlignment(platform::TextAlignment::center);
    auto stack = quorvellan::makeStack({face, date});
    stack->setAxis(platform::LayoutAxis::vertical);
    stack->setAlignment(platform::StackAlignment::fill);
    stack->setSpacing(14);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(stack);
    // The controller reaches the stack, the date label and every constraint through c, and all of
    // them are activated below, so the controller starts from a live layout.
    c.clockContentStack = stack;
    c.dateLabel = date;
    dateLabel_ = date;
    c.clockCenterXConstraint = stack->centerXAnchor().constraintEqualTo(page->centerXAnchor());
    c.clockLeadingConstraint = stack->leadingAnchor().constraintGreaterThanOrEqualTo(page->leadingAnchor(), 20);
    c.clockTrailingConstraint = stack->trailingAnchor().constraintLessThanOrEqualTo(page->trailingAnchor(), -20);
    // The -6 offset lifts the stack six points above the page's vertical centre.
    c.clockCenterYConstraint = stack->centerYAnchor().constraintEqualTo(page->centerYAnchor(), -6);
    c.clockFaceHeightConstraint = face->heightAnchor().constraintEqualToConstant(150);
    c.clockWidthConstraint = stack->widthAnchor().constraintEqualToConstant(660)->withPriority(750);
    c.dateLabelHeightConstraint = date->heightAnchor().constraintEqualToConstant(32);
    LayoutConstraint::activate({c.clockCenterXConstraint, c.clockLeadingConstraint, c.clockTrailingConstraint,
                                c.clockCenterYConstraint, c.clockFaceHeightConstraint, c.clockWidthConstraint,
                                c.dateLabelHeightConstraint});
    return page;
}

// Lays out a square artwork on the left, then a vertical stack of track, artist and control rows
// to its right, with a small lyrics button near the top trailing corner.
inline ViewPtr LabelDashboardPages::buildMusic(MainScreenConstraints& c) {
    auto page = View::make<ModeView>();
    auto artwork = View::make();
    artwork->setBackgroundColor(Color::fromHex("#1d1d1e"));
    artwork->layer().cornerRadius = 14;
    artwork->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(artwork);

    trackLabel_ = labelpages::makeLabel("Nothing playing", 25, FontWeight::heavy, Color::whiteColor());
    // The title may shrink to half its font size before it stops fitting; the style callback set
    // up below can later change this factor.
    trackLabel_->setAdjustsFontSizeToFitWidth(true);
    trackLabel_->setMinimumScaleFactor(0.5);
    artistLabel_ = labelpages::makeLabel("", 18, FontWeight::bold, Color::fromHex("#a3a3a6"));
    labels_[int(DashboardPage::music)] = trackLabel_;
    auto transport = View::make<platform::StackView>();
    transport->setAxis(platform::LayoutAxis::horizontal);
    transport->setAlignment(platform::StackAlignment::center);
    transport->setSpacing(16);
    // Three transport buttons, with only play styled primary. Their 72-point width and height go
    // into c as a group and are activated together further down, not here.
    for (auto icon : {MusicIcon::previous, MusicIcon::play, MusicIcon::next}) {
        auto b = View::make<MusicIconButton>(icon, icon == MusicIcon::play ? MusicIconButtonStyle::primary
                                                                           : MusicIconButtonStyle::plain);
        b->setTranslatesAutoresizingMaskIntoConstraints(false);
        c.musicTransportSizeConstraints.push_back(b->widthAnchor().constraintEqualToConstant(72));
        c.musicTransportSizeConstraints.push_back(b->heightAnchor().constraintEqualToConstant(72));
        transport->addArrangedSubview(b);
    }
    auto volume = View::make<platform::StackView>();
    volume->setAxis(platform::LayoutAxis::horizontal);
    volume->setAlignment(platform::StackAlignment::center);
    volume->setSpacing(12);
    // Only the width goes to the controller. The height is tied to the width, so changing the
    // width through c keeps each volume button square; these constraints are activated
    // immediately.
    for (auto icon : {MusicIcon::volumeDown, MusicIcon::mute, MusicIcon::volumeUp}) {
        auto b = View::make<MusicIconButton>(icon, MusicIconButtonStyle::plain);
        b->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto w = b->widthAnchor().constraintEqualToConstant(58);
        c.musicVolumeSizeConstraints.push_back(w);
        LayoutConstraint::activate({w, b->heightAnchor().constraintEqualTo(b->widthAnchor())});
        volume->addArrangedSubview(b);
    }
    auto controls = quorvellan::makeStack({transport, volume});
    controls->setAxis(platform::LayoutAxis::horizontal);
    controls->setAlignment(platform::StackAlignment::center);
    // Equal spacing with the controls pinned to the content's edges pushes the transport row to
    // the leading end and the volume row to the trailing end.
    controls->setDistribution(platform::StackDistribution::equalSpacing);
    controls->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto content = quorvellan::makeStack({trackLabel_, artistLabel_, controls});
    content->setAxis(platform::LayoutAxis::vertical);
    content->setAlignment(platform::StackAlignment::fill);
    content->setSpacing(16);
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(content);
    auto lyrics = View::make<MusicIconButton>(MusicIcon::lyrics, MusicIconButtonStyle::mini);
    lyrics->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(lyrics);

    c.musicContentStack = content;
    c.musicVolumeRow = volume;
    // The style callbacks hold weak pointers, so storing them in c does not keep the labels alive;
    // once a label is gone the callback returns silently.
    auto weakTrack = std::weak_ptr<platform::Label>(trackLabel_);
    auto weakArtist = std::weak_ptr<platform::Label>(artistLabel_);
    auto style = [](const std::weak_ptr<platform::Label>& weak) {
        return [weak](const FittedLabelStyle& s) {
            auto label = weak.lock();
            if (!label) return;
            const auto font = Font::system(s.preferredPointSize, s.weight);
            if (label->font() != font) label->setFont(font);
            // Converts the point-size range to a scale factor, e.g. preferred 30 and minimum 15
            // give 0.5; a preferred size of zero or less uses 1 to avoid dividing by zero. Font
            // and factor are written only when they differ, so repeating a style changes nothing.
            const double scale = s.preferredPointSize > 0 ? s.minimumPointSize / s.preferredPointSize : 1;
            if (label->minimumScaleFactor() != scale) label->setMinimumScaleFactor(scale);
        };
    };
    c.styleTrackLabel = style(weakTrack);
    c.styleArtistLabel = style(weakArtist);
    auto& safe = page->safeAreaLayoutGuide();
    // The artwork leads from the safe area, while the content's trailing edge below is measured
    // from the page itself.
    c.musicArtworkLeadingConstraint = artwork->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 0);
    c.musicContentLeadingConstraint = content->leadingAnchor().constraintEqualTo(artwork->trailingAnchor(), 24);
    c.musicContentTrailingConstraint = content->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -24);
    // The +8 offset sets the content eight points below centre, and the bottom inequality keeps it
    // at least 26 points above the page bottom.
    c.musicContentCenterYConstraint = content->centerYAnchor().constraintEqualTo(page->centerYAnchor(), 8);
    c.musicContentBottomConstraint = content->bottomAnchor().constraintLessThanOrEqualTo(page->bottomAnchor(), -26);
    c.musicControlsLeadingConstraint = controls->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 0);
    c.musicControlsTrailingConstraint = controls->trailingAnchor().constraintEqualTo(content->trailingAnchor(), 0);
    c.musicLyricsTrailingConstraint = lyrics->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -18);
    c.musicArtistHeightConstraint = artistLabel_->heightAnchor().constraintEqualToConstant(31);
    c.musicTrackHeightConstraint = trackLabel_->heightAnchor().constraintEqualToConstant(44);
    LayoutConstraint::activate(c.musicTransportSizeConstraints);
    // The artwork's height of 56% of the page and its squareness are optional at priority 750,
    // while the 30%-of-width cap is required. On a 1000×400 page it wants 224×224, which stays
    // under the 300-point cap.
    LayoutConstraint::activate({
        c.musicArtworkLeadingConstraint, c.musicContentLeadingConstraint, c.musicContentTrailingConstraint,
        c.musicContentCenterYConstraint, c.musicContentBottomConstraint, c.musicLyricsTrailingConstraint,
        c.musicArtistHeightConstraint, c.musicTrackHeightConstraint, c.musicControlsLeadingConstraint,
        c.musicControlsTrailingConstraint,
        artwork->centerYAnchor().constraintEqualTo(page->centerYAnchor()),
        // The artwork gives way first when the page is narrow.
        artwork->heightAnchor().constraintEqualTo(page->heightAnchor(), 0.56)->withPriority(750),
        artwork->widthAnchor().constraintEqualTo(artwork->heightAnchor())->withPriority(750),
        artwork->widthAnchor().constraintLessThanOrEqualTo(page->widthAnchor(), 0.3),
        lyrics->topAnchor().constraintEqualTo(safe.topAnchor(), 14),
        lyrics->widthAnchor().constraintEqualToConstant(44),
        lyrics->heightAnchor().constraintEqualToConstant(32),
    });
    return page;
}

// The card fills the page less 18 points at the sides, 14 below the safe-area top and 44 above its
// bottom; these four constraints are the controller's handles on this page.
inline ViewPtr LabelDashboardPages::buildSystem(MainScreenConstraints& c) {
    auto page = View::make<ModeView>();
    auto caption = labelpages::makeLabel("SYSTEM", 22, FontWeight::heavy, Color::fromHex("#737376"));
    labels_[int(DashboardPage::system)] = caption;
    auto card = labelpages::makeCard(caption);
    page->addSubview(card);
    c.systemLeadingConstraint = card->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 18);
    c.systemTrailingConstraint = card->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -18);
    c.systemTopConstraint = card->topAnchor().constraintEqualTo(page->safeAreaLayoutGuide().topAnchor(), 14);
    c.systemBottomConstraint = card->bottomAnchor().constraintEqualTo(page->safeAreaLayoutGuide().bottomAnchor(), -44);
    LayoutConstraint::activate({c.systemLeadingConstraint, c.systemTrailingConstraint, c.systemTopConstraint,
                                c.systemBottomConstraint});
    return page;
}

// Builds a 44-point header with the title at its leading edge. Below it sits a dark grid spanning
// the full page width, from 20 points under the header to 34 above the safe-area bottom. The
// title's own constraints are not handed to the controller.
inline ViewPtr LabelDashboardPages::buildDeck(MainScreenConstraints& c) {
    auto page = View::make<ModeView>();
    auto title = labelpages::makeLabel("DECK", 20, FontWeight::heavy, Color::whiteColor());
    labels_[int(DashboardPage::deck)] = title;
    auto header = View::make();
    header->setTranslatesAutoresizingMaskIntoConstraints(false);
    header->addSubview(title);
    page->addSubview(header);
    auto grid = View::make();
    grid->setBackgroundColor(Color::fromHex("#0f0f10"));
    grid->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(grid);
    // The grid is handed over empty as the deck's collection area.
    c.deckGrid = grid;
    auto& safe = page->safeAreaLayoutGuide();
    c.deckHeaderLeadingConstraint = header->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 18);
    c.deckHeaderTrailingConstraint = header->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -18);
    c.deckHeaderTopConstraint = header->topAnchor().constraintEqualTo(safe.topAnchor(), 8);
    c.deckHeaderHeightConstraint = header->heightAnchor().constraintEqualToConstant(44);
    c.deckCollectionTopConstraint = grid->topAnchor().constraintEqualTo(header->bottomAnchor(), 20);
    c.deckCollectionBottomConstraint = grid->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -34);
    c.deckCollectionLeadingConstraint = grid->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 0);
    c.deckCollectionTrailingConstraint = grid->trailingAnchor().constraintEqualTo(page->trailingAnchor(), 0);
    LayoutConstraint::activate({
        c.deckHeaderLeadingConstraint, c.deckHeaderTrailingConstraint, c.deckHeaderTopConstraint,
        c.deckHeaderHeightConstraint, c.deckCollectionTopConstraint, c.deckCollectionBottomConstraint,
        c.deckCollectionLeadingConstraint, c.deckCollectionTrailingConstraint,
        title->leadingAnchor().constraintEqualTo(header->leadingAnchor()),
        title->centerYAnchor().constraintEqualTo(header->centerYAnchor()),
    });
    return page;
}

// The same card layout as the system page, inset 24 at the sides, 18 from the safe-area top and 42
// from its bottom.
inline ViewPtr LabelDashboardPages::buildPreferences(MainScreenConstraints& c) {
    auto page = View::make<ModeView>();
    auto caption = labelpages::makeLabel("PREFERENCES", 22, FontWeight::heavy, Color::fromHex("#737376"));
    labels_[int(DashboardPage::preferences)] = caption;
    auto card = labelpages::makeCard(caption);
    page->addSubview(card);
    c.preferencesLeadingConstraint = card->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 24);
    c.preferencesTrailingConstraint = card->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -24);
    c.preferencesTopConstraint = card->topAnchor().constraintEqualTo(page->safeAreaLayoutGuide().topAnchor(), 18);
    c.preferencesBottomConstraint = card->bottomAnchor().constraintEqualTo(page->safeAreaLayoutGuide().bottomAnchor(), -42);
    LayoutConstraint::activate({c.preferencesLeadingConstraint, c.preferencesTrailingConstraint,
                                c.preferencesTopConstraint, c.preferencesBottomConstraint});
    return page;
}

inline void LabelDashboardPages::refreshStatus() {
    auto& label = labels_[int(DashboardPage::clock)];
    // Returns unless both page 0 exists and a host is attached, so early clock ticks before build
    // or attach do nothing.
    if (!label || !host_) return;
    const auto text = statusText(host_->connectionStatus(), host_->currentState());
    // The text is written only when it changes, so repeated clock ticks leave an unchanged label
    // alone.
    if (label->text() != text) label->setText(text);
}

inline void LabelDashboardPages::renderState(const quorvellan::QuorvellanState& state) {
    refreshStatus();
    renderMusic(state.music);
}

inline void LabelDashboardPages::renderMusic(const quorvellan::MusicState& music) {
    if (!trackLabel_) return;
    // A missing or empty title falls back to "Nothing playing" and a missing artist clears the
    // artist label; unlike refreshStatus, this writes the text even when it is unchanged.
    trackLabel_->setText(music.title && !music.title->empty() ? *music.title : "Nothing playing");
    if (artistLabel_) artistLabel_->setText(music.artist.value_or(""));
}

inline void LabelDashboardPages::updateClock() {
    // Page 0 is refreshed even when the clock page has no date label yet.
    refreshStatus();
    if (!dateLabel_) return;
    const auto text = labelpages::dateLine();
    // The date line is recomputed every call but written only when its minute-level text differs.
    if (dateLabel_->text() != text) dateLabel_->setText(text);
}

} // namespace qvtest
