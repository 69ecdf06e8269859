// The page builders: each page is built once, on first use, and files the constraints whose
// constants the main-screen layout re-tunes per device.
#include "Quorvellan/dashboard/Dashboard.hpp"

#include "Quorvellan/dashboard/DeckGlyphView.hpp"

#include "platform/ui/GradientView.hpp"
#include "platform/ui/LayoutConstraint.hpp"

namespace quorvellan {

using namespace platform;

namespace {

// The compression-resistance priority used by resistCompression. At 1000 it sits above every other
// priority this file sets: 750 for centring and width, and 997 to 999 for sizes. Resisting views
// are therefore not squeezed below their content size when those constraints give way.
constexpr float kRequired = 1000;

// Turning off autoresizing-mask translation lets the caller's anchor constraints alone place the
// page; every view made in this file does the same.
ViewPtr makePage(const Color& background) {
    auto page = View::make();
    page->setBackgroundColor(background);
    page->setTranslatesAutoresizingMaskIntoConstraints(false);
    return page;
}

// Sets text, font, colour and alignment, and opts out of autoresizing-mask constraints as makePage
// does.
std::shared_ptr<Label> makePageLabel(const std::string& text, const Font& font, const Color& color, TextAlignment alignment) {
    auto l = View::make<Label>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    return l;
}

// Vertical resistance is always required, horizontal only when bothAxes is set. The two-line track
// and artist labels pass false so their width can still yield and the text wraps. Single-line
// labels such as the time labels pass true.
void resistCompression(View& v, bool bothAxes) {
    v.setContentCompressionResistancePriority(kRequired, LayoutAxis::vertical);
    if (bothAxes) v.setContentCompressionResistancePriority(kRequired, LayoutAxis::horizontal);
}

// An empty arranged list is allowed; the deck's page bar starts that way. The distribution
// defaults to fill.
std::shared_ptr<StackView> makeStack(const std::vector<ViewPtr>& arranged, LayoutAxis axis, StackAlignment alignment,
                                     double spacing, StackDistribution distribution = StackDistribution::fill) {
    auto s = View::make<StackView>();
    for (const auto& v : arranged) s->addArrangedSubview(v);
    s->setAxis(axis);
    s->setAlignment(alignment);
    s->setSpacing(spacing);
    s->setDistribution(distribution);
    s->setTranslatesAutoresizingMaskIntoConstraints(false);
    return s;
}

// Example: called with {23, 14, heavy} on a label already at 23, 14, heavy with the matching
// system font, it returns at once. Changing only the minimum to 12 updates all three fields,
// clears fittedBounds and asks for one layout.
void styleFitted(BoundedTextLabel& label, const FittedLabelStyle& s) {
    // Given on every layout pass of the main screen: a style the label already has changes nothing
    // (asking for layout here would ask for another pass every frame).
    if (label.preferredPointSize == s.preferredPointSize && label.minimumPointSize == s.minimumPointSize &&
        label.fontWeight == s.weight && label.font() == Font::system(s.preferredPointSize, s.weight))
        return;
    label.preferredPointSize = s.preferredPointSize;
    label.minimumPointSize = s.minimumPointSize;
    label.fontWeight = s.weight;
    // Cleared so nothing recorded under the old point sizes carries into the next layout.
    label.fittedBounds = {};
    const auto font = Font::system(s.preferredPointSize, s.weight);
    // The font is only replaced when it differs, so a label whose sizes changed but whose font
    // already matches keeps its font.
    if (label.font() != font) label.setFont(font);
    label.setNeedsLayout();
}

// A fade from clear on the left to black on the right, over the artwork's right part.
class MusicArtworkFadeView : public GradientView {
public:
    // Runs from transparent black at location 0 to opaque black at 1, left middle to right middle.
    // With interaction off, touches on it reach the views beneath.
    MusicArtworkFadeView() {
        setUserInteractionEnabled(false);
        setColors({Color::black().withAlpha(0), Color::black()}, {0, 1});
        setStartPoint({0, 0.5});
        setEndPoint({1, 0.5});
    }
};

} // namespace

// Creates every page's widgets with their fixed content (icons, card titles, tint colours,
// placeholder texts) but no layout. The build functions later arrange them and dereference these
// members, so this has to run before any page is built.
void Dashboard::createWidgets() {
    clockFaceView_ = View::make<SplitFlapClockView>();
    dateLabel_ = makePageLabel("", Font::system(24, FontWeight::heavy), Color::fromHex("#d9d9da"), TextAlignment::center);

    artworkView_ = View::make<ImageView>();
    trackLabel_ = View::make<BoundedTextLabel>();
    artistLabel_ = View::make<BoundedTextLabel>();
    // buildMusic reuses this same button as the play/pause entry of transportButtons_ instead of
    // making a second one.
    playPauseButton_ = View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::primary);
    lyricsButton_ = View::make<MusicIconButton>(MusicIcon::lyrics, MusicIconButtonStyle::mini);
    trackProgressView_ = View::make<LevelBarView>(Color::fromHex("#1DB954"));
    volumeProgressView_ = View::make<LevelBarView>(Color::fromHex("#f7f7f7"));
    // Monospaced digits keep the time labels' width steady as the digits change.
    const auto timeFont = Font::monospacedDigitSystem(10, FontWeight::bold);
    elapsedTimeLabel_ = makePageLabel("0:00", timeFont, Color::fromHex("#8d9394"), TextAlignment::left);
    durationTimeLabel_ = makePageLabel("--:--", timeFont, Color::fromHex("#8d9394"), TextAlignment::right);
    volumeValueLabel_ = makePageLabel("--%", Font::monospacedDigitSystem(11, FontWeight::heavy), Color::fromHex("#d9dddd"),
                                  TextAlignment::right);

    cpuCard_ = View::make<UtilizationCardView>("CPU");
    memoryCard_ = View::make<UtilizationCardView>("RAM");
    powerCard_ = View::make<UtilizationCardView>("POWER");
    cpuTempCard_ = View::make<MetricGraphCardView>("CPU TEMP", Color::fromHex("#e44a4f"));
    gpuTempCard_ = View::make<MetricGraphCardView>("GPU TEMP", Color::fromHex("#f0b54b"));
    networkCard_ = View::make<MetricGraphCardView>("NETWORK", Color::fromHex("#1DB954"));

    deckCollectionLayout_ = std::make_shared<PagedDeckLayout>();
    lyricsOverlay_ = View::make<LyricsOverlayView>();

    // The loader gets a way to fetch the current session client, plus four display callbacks:
    // whether the view shows an image, a 0.32 second transition to a new image, a 0.18 second
    // transition to no image, and an instant clear. Each captures this and works on artworkView_.
    artwork_ = std::make_shared<ArtworkLoader>(
        [this] { return client(); },
        ArtworkLoader::Display{
            [this] { return !artworkView_->image().isNull(); },
            [this](Image image) { artworkView_->transitionToImage(std::move(image), 0.32); },
            [this] { artworkView_->transitionToImage(Image{}, 0.18); },
            [this] { artworkView_->setImage(Image{}); },
        });
}

// Built once and cached; later calls return the stored grid. shared_from_this() here requires the
// Dashboard to be owned by a shared_ptr already, otherwise it throws std::bad_weak_ptr. The grid
// takes this Dashboard as both data source and delegate, so the deck methods declared in the
// header answer it.
const std::shared_ptr<CollectionView>& Dashboard::collectionView() {
    if (collectionView_) return collectionView_;
    auto grid = View::make<CollectionView>(deckCollectionLayout_);
    grid->setAccessibilityIdentifier("deck.grid");
    grid->setBackgroundColor(Color::clear());
    grid->setContentInset({});
    grid->contentInsetAdjustmentBehavior = ContentInsetAdjustmentBehavior::never;
    // Paging with both bounces off and direction lock on makes a swipe settle on whole pages along
    // one axis.
    grid->setPagingEnabled(true);
    grid->alwaysBounceHorizontal = false;
    grid->alwaysBounceVertical = false;
    grid->showsHorizontalScrollIndicator = false;
    grid->showsVerticalScrollIndicator = false;
    grid->directionalLockEnabled = true;
    grid->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The cell class is registered under DeckButtonCell::reuseIdentifier before the data source is
    // set.
    grid->registerClass<DeckButtonCell>(DeckButtonCell::reuseIdentifier);
    grid->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(shared_from_this()));
    grid->setCollectionDelegate(std::static_pointer_cast<CollectionViewDelegate>(shared_from_this()));
    collectionView_ = grid;
    return collectionView_;
}

// Without a shell preferences page the slot still gets a page, plain and in the same dark
// background as the clock, system and deck pages.
ViewPtr Dashboard::buildPreferences(MainScreenConstraints& c) {
    return preferences_ ? preferences_->pageView(DashboardPage::preferences, c) : makePage(Color::fromHex("#070102"));
}

// All these constraints are filed into c so the main screen can change their constants. The stack
// stays at least 20 from each side, no wider than 92% of the page, at least 16 below the safe top
// and 42 above the safe bottom. Example on a 600-wide page: the 660 width at priority 750 cannot
// hold, so 0.92 × 600 = 552 wins, inside the 560 the side margins allow.
ViewPtr Dashboard::buildClock(MainScreenConstraints& c) {
    auto page = makePage(Color::fromHex("#070102"));
    dateLabel_->setNumberOfLines(1);
    dateLabel_->setAdjustsFontSizeToFitWidth(true);
    // At 0.78 the 24-point date can shrink to about 18.7 points to fit its width.
    dateLabel_->setMinimumScaleFactor(0.78);
    resistCompression(*dateLabel_, true);
    clockFaceView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    clockContentStack_ = makeStack({clockFaceView_, dateLabel_}, LayoutAxis::vertical, StackAlignment::fill, 14);
    page->addSubview(clockContentStack_);
    auto& safe = page->safeAreaLayoutGuide();
    auto& stack = *clockContentStack_;
    c.clockContentStack = clockContentStack_;
    c.dateLabel = dateLabel_;
    c.clockLeadingConstraint = stack.leadingAnchor().constraintGreaterThanOrEqualTo(page->leadingAnchor(), 20);
    c.clockTrailingConstraint = stack.trailingAnchor().constraintLessThanOrEqualTo(page->trailingAnchor(), -20);
    c.clockCenterXConstraint = stack.centerXAnchor().constraintEqualTo(page->centerXAnchor());
    // Safe-area limits hold; the centring and the face height give way to them.
    c.clockCenterYConstraint = stack.centerYAnchor().constraintEqualTo(page->centerYAnchor(), -6)->withPriority(750);
    // At 999 the 240 face height yields to the required 150 to 268 bounds and to the safe-area
    // limits. If the safe area leaves less room, the face takes what remains after the 14 spacing
    // and the 30-point date.
    c.clockFaceHeightConstraint = clockFaceView_->heightAnchor().constraintEqualToConstant(240)->withPriority(999);
    c.dateLabelHeightConstraint = dateLabel_->heightAnchor().constraintEqualToConstant(30);
    c.clockWidthConstraint = stack.widthAnchor().constraintEqualToConstant(660)->withPriority(750);
    c.clockFaceMaximumConstraint = clockFaceView_->heightAnchor().constraintLessThanOrEqualToConstant(268);
    c.clockFaceMinimumConstraint = clockFaceView_->heightAnchor().constraintGreaterThanOrEqualToConstant(150);
    LayoutConstraint::activate({
        c.clockLeadingConstraint, c.clockTrailingConstraint, c.clockCenterXConstraint, c.clockCenterYConstraint,
        c.clockFaceHeightConstraint, c.dateLabelHeightConstraint, c.clockWidthConstraint,
        stack.topAnchor().constraintGreaterThanOrEqualTo(safe.topAnchor(), 16),
        stack.bottomAnchor().constraintLessThanOrEqualTo(safe.bottomAnchor(), -42),
        stack.widthAnchor().constraintLessThanOrEqualTo(page->widthAnchor(), 0.92),
        c.clockFaceMaximumConstraint, c.clockFaceMinimumConstraint,
    });
    return page;
}

// The artwork fills the page's left part up to the panel, which starts at the page's horizontal
// centre and runs to the trailing edge. The fade covers the artwork's right 60%. The 44-point
// lyrics button sits 12 below the safe top and 18 from the trailing edge, above the other three
// views since it is added last.
ViewPtr Dashboard::buildMusic(MainScreenConstraints& c) {
    auto page = makePage(Color::black());
    artworkView_->setBackgroundColor(Color::black());
    artworkView_->setContentMode(ContentMode::scaleAspectFill);
    artworkView_->setClipsToBounds(true);
    artworkView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto fade = View::make<MusicArtworkFadeView>();
    fade->setTranslatesAutoresizingMaskIntoConstraints(false);
    musicPanel_ = makePage(Color::black());
    lyricsButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The weak capture keeps the button's target from holding the Dashboard alive; once the
    // Dashboard is gone, a tap does nothing.
    lyricsButton_->addTarget(ControlEvent::touchUpInside, [weak = weak_from_this()] {
        if (auto s = weak.lock()) s->showLyrics();
    });
    page->addSubview(artworkView_);
    page->addSubview(fade);
    page->addSubview(musicPanel_);
    page->addSubview(lyricsButton_);

    // Both title labels are centred and wrap by words over at most two lines; they resist vertical
    // compression only, so their width can give way.
    for (auto* label : {trackLabel_.get(), artistLabel_.get()}) {
        label->setTextAlignment(TextAlignment::center);
        label->setNumberOfLines(2);
        label->setLineBreakMode(LineBreakMode::wordWrap);
        resistCompression(*label, false);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    trackLabel_->setTextColor(Color::whiteColor());
    artistLabel_->setTextColor(Color::fromHex("#c7cccd"));
    // Starting styles are track 23 points down to 14, heavy, and artist 18 down to 11, bold. The
    // main screen can restyle both later through c.styleTrackLabel and c.styleArtistLabel.
    styleFitted(*trackLabel_, {23, 14, FontWeight::heavy});
    styleFitted(*artistLabel_, {18, 11, FontWeight::bold});
    for (auto* label : {elapsedTimeLabel_.get(), durationTimeLabel_.get(), volumeValueLabel_.get()}) {
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.8);
        resistCompression(*label, true);
    }
    auto volumeTitle = makePageLabel("VOLUME", Font::system(11, FontWeight::heavy), Color::fromHex("#8d9394"), TextAlignment::left);
    resistCompression(*volumeTitle, true);

    // Artist sits above track, 3 points apart.
    auto titles = makeStack({artistLabel_, trackLabel_}, LayoutAxis::vertical, StackAlignment::fill, 3);
    resistCompression(*titles, false);
    auto timesRow = makeStack({elapsedTimeLabel_, durationTimeLabel_}, LayoutAxis::horizontal, StackAlignment::center, 0,
                              StackDistribution::fillEqually);
    resistCompression(*timesRow, false);
    trackProgressView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto progress = makeStack({trackProgressView_, timesRow}, LayoutAxis::vertical, StackAlignment::fill, 9);

    // One entry per button in transportButtons_ order; the index decides which row each button
    // lands in below.
    struct Control {
        MusicIcon icon;
        MusicIconButtonStyle style;
        TransportAction action;
    };
    const Control controls[6] = {
        {MusicIcon::previous, MusicIconButtonStyle::plain, TransportAction::previousTrack},
        {MusicIcon::play, MusicIconButtonStyle::primary, TransportAction::playPause},
        {MusicIcon::next, MusicIconButtonStyle::plain, TransportAction::nextTrack},
        {MusicIcon::volumeDown, MusicIconButtonStyle::plain, TransportAction::volumeDown},
        {MusicIcon::mute, MusicIconButtonStyle::plain, TransportAction::volumeMute},
        {MusicIcon::volumeUp, MusicIconButtonStyle::plain, TransportAction::volumeUp},
    };
    // Cleared first so a rebuild replaces the six entries instead of appending after the old ones,
    // which the fixed indices 0 to 5 below would still point at.
    transportButtons_.clear();
    for (const auto& control : controls) {
        // The play/pause slot reuses playPauseButton_, so the member and entry 1 are one button.
        auto b = control.action == TransportAction::playPause ? playPauseButton_
                                                               : View::make<MusicIconButton>(control.icon, control.style);
        b->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Each target carries its own action by value and reaches transport through a weak
        // pointer.
        b->addTarget(ControlEvent::touchUpInside, [weak = weak_from_this(), action = control.action] {
            if (auto s = weak.lock()) s->transport(action);
        });
        transportButtons_.push_back(b);
    }
    // equalCentering spaces the three transport buttons evenly by their centres, with no minimum
    // gap.
    auto transport = makeStack({transportButtons_[0], transportButtons_[1], transportButtons_[2]}, LayoutAxis::horizontal,
                               StackAlignment::center, 0, StackDistribution::equalCentering);
    auto volumeHeader = makeStack({volumeTitle, volumeValueLabel_}, LayoutAxis::horizontal, StackAlignment::center, 0,
                                  StackDistribution::fillEqually);
    resistCompression(*volumeHeader, false);
    // The volume buttons keep at least 12 points between them.
    musicVolumeRow_ = makeStack({transportButtons_[3], transportButtons_[4], transportButtons_[5]}, LayoutAxis::horizontal,
                                StackAlignment::center, 12, StackDistribution::equalCentering);
    volumeProgressView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto volume = makeStack({volumeHeader, volumeProgressView_, musicVolumeRow_}, LayoutAxis::vertical,
                            StackAlignment::fill, 7);
    // Aligned to the centre, so each row's width comes from the equal-width constraints below
    // rather than from the stack.
    musicContentStack_ = makeStack({titles, progress, transport, volume}, LayoutAxis::vertical, StackAlignment::center, 16);
    musicPanel_->addSubview(musicContentStack_);

    c.musicContentStack = musicContentStack_;
    c.musicVolumeRow = musicVolumeRow_;
    // Weak pointers keep these callbacks from holding the labels alive. Each call goes through
    // styleFitted, so repeating the current style changes nothing.
    c.styleTrackLabel = [weak = std::weak_ptr<BoundedTextLabel>(trackLabel_)](const FittedLabelStyle& s) {
        if (auto l = weak.lock()) styleFitted(*l, s);
    };
    c.styleArtistLabel = [weak = std::weak_ptr<BoundedTextLabel>(artistLabel_)](const FittedLabelStyle& s) {
        if (auto l = weak.lock()) styleFitted(*l, s);
    };
    auto& safe = page->safeAreaLayoutGuide();
    auto& content = *musicContentStack_;
    auto& panel = *musicPanel_;
    c.musicArtworkLeadingConstraint = artworkView_->leadingAnchor().constraintEqualTo(page->leadingAnchor());
    // Leading at the page's centre X, so with the default constants the artwork and panel each
    // take half the page, for example 512 and 512 on a 1024-wide page.
    c.musicControlsLeadingConstraint = panel.leadingAnchor().constraintEqualTo(page->centerXAnchor());
    c.musicControlsTrailingConstraint = panel.trailingAnchor().constraintEqualTo(page->trailingAnchor());
    c.musicLyricsTrailingConstraint = lyricsButton_->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -18);
    c.musicContentLeadingConstraint = content.leadingAnchor().constraintEqualTo(panel.leadingAnchor(), 24);
    c.musicContentTrailingConstraint = content.trailingAnchor().constraintEqualTo(panel.trailingAnchor(), -24);
    // Safe-area limits hold; the centring gives way to them.
    c.musicContentCenterYConstraint = content.centerYAnchor().constraintEqualTo(page->centerYAnchor(), 8)->withPriority(750);
    c.musicContentBottomConstraint = content.bottomAnchor().constraintLessThanOrEqualTo(safe.bottomAnchor(), -26);
    // On a page too short for the whole panel the buttons give way first (volume before
    // transport), staying square; the safe-area limits always hold.
    c.musicTransportSizeConstraints.clear();
    // In numbers, the transport squares want 72, 78 and 72 at priority 998, and the volume squares
    // want 58 at 997. On a short page the 997 sizes break before the 998 ones, while the required
    // width-equals-height constraints keep every button square.
    const double transportSides[3] = {72, 78, 72};
    std::vector<ConstraintPtr> squares;
    for (int i = 0; i < 3; ++i) {
        c.musicTransportSizeConstraints.push_back(
            transportButtons_[i]->widthAnchor().constraintEqualToConstant(transportSides[i])->withPriority(998));
        c.musicTransportSizeConstraints.push_back(
            transportButtons_[i]->heightAnchor().constraintEqualToConstant(transportSides[i])->withPriority(998));
    }
    c.musicVolumeSizeConstraints.clear();
    for (int i = 3; i < 6; ++i) {
        c.musicVolumeSizeConstraints.push_back(transportButtons_[i]->widthAnchor().constraintEqualToConstant(58)->withPriority(997));
        c.musicVolumeSizeConstraints.push_back(transportButtons_[i]->heightAnchor().constraintEqualToConstant(58)->withPriority(997));
    }
    // Required, one per button, so a shrinking button keeps its width equal to its height.
    for (const auto& b : transportButtons_) squares.push_back(b->widthAnchor().constraintEqualTo(b->heightAnchor()));
    // The fitted labels shrink their type before the titles' height gives way.
    c.musicArtistHeightConstraint = artistLabel_->heightAnchor().constraintEqualToConstant(24)->withPriority(999);
    c.musicTrackHeightConstraint = trackLabel_->heightAnchor().constraintEqualToConstant(38)->withPriority(999);
    // Beyond the filed constraints, the list pins the artwork and panel to the page's full height
    // and ends the artwork at the panel's leading edge. It sizes the fade to 0.6 of the artwork's
    // width against its trailing edge and matches all four content rows to the content width. It
    // also fixes the bars at 4 and 7 points and the times and volume header rows at 16.
    std::vector<ConstraintPtr> all = {
        c.musicArtworkLeadingConstraint,
        artworkView_->topAnchor().constraintEqualTo(page->topAnchor()),
        artworkView_->bottomAnchor().constraintEqualTo(page->bottomAnchor()),
        artworkView_->trailingAnchor().constraintEqualTo(panel.leadingAnchor()),
        fade->trailingAnchor().constraintEqualTo(artworkView_->trailingAnchor()),
        fade->topAnchor().constraintEqualTo(page->topAnchor()),
        fade->bottomAnchor().constraintEqualTo(page->bottomAnchor()),
        fade->widthAnchor().constraintEqualTo(artworkView_->widthAnchor(), 0.6),
        c.musicControlsLeadingConstraint,
        c.musicControlsTrailingConstraint,
        panel.topAnchor().constraintEqualTo(page->topAnchor()),
        panel.bottomAnchor().constraintEqualTo(page->bottomAnchor()),
        lyricsButton_->topAnchor().constraintEqualTo(safe.topAnchor(), 12),
        c.musicLyricsTrailingConstraint,
        lyricsButton_->widthAnchor().constraintEqualToConstant(44),
        lyricsButton_->heightAnchor().constraintEqualToConstant(44),
        c.musicContentLeadingConstraint,
        c.musicContentTrailingConstraint,
        c.musicContentCenterYConstraint,
        content.topAnchor().constraintGreaterThanOrEqualTo(safe.topAnchor(), 12),
        c.musicContentBottomConstraint,
        titles->widthAnchor().constraintEqualTo(content.widthAnchor()),
        progress->widthAnchor().constraintEqualTo(content.widthAnchor()),
        transport->widthAnchor().constraintEqualTo(content.widthAnchor()),
        volume->widthAnchor().constraintEqualTo(content.widthAnchor()),
        trackProgressView_->heightAnchor().constraintEqualToConstant(4),
        timesRow->heightAnchor().constraintEqualToConstant(16),
        volumeHeader->heightAnchor().constraintEqualToConstant(16),
        volumeProgressView_->widthAnchor().constraintEqualTo(volume->widthAnchor()),
        volumeProgressView_->heightAnchor().constraintEqualToConstant(7),
        c.musicArtistHeightConstraint,
        c.musicTrackHeightConstraint,
    };
    // The three size groups join the list so one activate call installs everything.
    all.insert(all.end(), c.musicTransportSizeConstraints.begin(), c.musicTransportSizeConstraints.end());
    all.insert(all.end(), c.musicVolumeSizeConstraints.begin(), c.musicVolumeSizeConstraints.end());
    all.insert(all.end(), squares.begin(), squares.end());
    LayoutConstraint::activate(all);
    return page;
}

// The header is a rounded 44-point strip holding a horizontally scrolling page bar on the left and
// four 38-point launch buttons on the right. The grid fills the page's width below it.
ViewPtr Dashboard::buildDeck(MainScreenConstraints& c) {
    auto page = makePage(Color::fromHex("#070102"));
    // The same grid collectionView() returns elsewhere, built here if it does not exist yet.
    auto grid = collectionView();
    deckHeader_ = View::make();
    deckHeader_->setBackgroundColor(Color::fromHex("#111113"));
    deckHeader_->layer().cornerRadius = 10;
    deckHeader_->layer().borderWidth = 1;
    deckHeader_->layer().borderColor = Color::fromHex("#2e2e32");
    deckHeader_->setTranslatesAutoresizingMaskIntoConstraints(false);
    deckPageScroll_ = View::make<ScrollView>();
    deckPageScroll_->showsHorizontalScrollIndicator = false;
    deckPageScroll_->alwaysBounceHorizontal = false;
    // Like the main screen's other scrolls: at most two fingers, so a four-finger hold that lands
    // on the tabs opens the trackpad instead of scrolling them.
    deckPageScroll_->panGestureRecognizer()->maximumNumberOfTouches = 2;
    deckPageScroll_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Starts with no arranged views; fillProportionally sizes each one added later by its content
    // width.
    deckPageBar_ = makeStack({}, LayoutAxis::horizontal, StackAlignment::fill, 0, StackDistribution::fillProportionally);
    deckPageScroll_->addSubview(deckPageBar_);

    // action is a pointer to a DashboardHost member function, so one loop wires every button to
    // its own host method.
    struct Launch {
        const char* glyph;
        const char* label;
        const char* identifier;
        void (DashboardHost::*action)();
    };
    // Trackpad, gamepad, second screen, camera.
    const Launch launches[4] = {
        {"pointer", "Open trackpad", "deck.launch.trackpad", &DashboardHost::trackpadLaunchTapped},
        {"gamepad", "Open gamepad", "deck.launch.gamepad", &DashboardHost::gamepadLaunchTapped},
        {"screen", "Open Second Screen", "deck.launch.second-screen", &DashboardHost::secondScreenLaunchTapped},
        {"video", "Open Camera", "deck.launch.camera", &DashboardHost::cameraLaunchTapped},
    };
    std::vector<ConstraintPtr> all;
    for (int i = 0; i < 4; ++i) {
        auto b = View::make<Button>(ButtonType::custom);
        b->setBackgroundColor(Color::fromHex("#1d1d1f"));
        b->layer().cornerRadius = 8;
        b->layer().borderWidth = 1;
        b->layer().borderColor = Color::fromHex("#424247");
        b->setAccessibilityLabel(launches[i].label);
        b->setAccessibilityIdentifier(launches[i].identifier);
        b->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto icon = View::make<DeckGlyphView>();
        icon->setIconId(launches[i].glyph);
        icon->setUserInteractionEnabled(false);
        icon->setTranslatesAutoresizingMaskIntoConstraints(false);
        b->addSubview(icon);
        // The gamepad glyph, at index 1, is drawn at 21 points, the others at 20.
        const double side = i == 1 ? 21 : 20;
        all.push_back(icon->centerXAnchor().constraintEqualTo(b->centerXAnchor()));
        all.push_back(icon->centerYAnchor().constraintEqualTo(b->centerYAnchor()));
        all.push_back(icon->widthAnchor().constraintEqualToConstant(side));
        all.push_back(icon->heightAnchor().constraintEqualToConstant(side));
        // Calls the host's method through the member pointer, only while this Dashboard exists and
        // a host is attached; otherwise the tap is dropped.
        b->addTarget(ControlEvent::touchUpInside, [weak = weak_from_this(), action = launches[i].action] {
            auto s = weak.lock();
            if (s && s->host_) (s->host_->*action)();
        });
        launchButtons_[i] = b;
    }
    auto& trackpad = launchButtons_[0];
    auto& gamepad = launchButtons_[1];
    auto& second = launchButtons_[2];
    auto& camera = launchButtons_[3];
    deckHeader_->addSubview(deckPageScroll_);
    // The adding order only sets stacking. The trailing chain below places the buttons right to
    // left as trackpad, second screen, camera, gamepad.
    for (auto* b : {&gamepad, &camera, &second, &trackpad}) deckHeader_->addSubview(*b);
    page->addSubview(deckHeader_);
    page->addSubview(grid);

    auto& safe = page->safeAreaLayoutGuide();
    auto& header = *deckHeader_;
    c.deckGrid = grid;
    // Weak capture: once the Dashboard is gone the call does nothing.
    c.invalidateDeckGridLayout = [weak = weak_from_this()] {
        if (auto s = weak.lock()) s->deckCollectionLayout_->invalidateLayout();
    };
    // Writes only when the content inset is not already zero, then zeroes the indicator insets
    // too, so a repeated call changes nothing.
    c.zeroDeckGridInsets = [weak = std::weak_ptr<CollectionView>(grid)] {
        if (auto g = weak.lock(); g && !(g->contentInset() == platform::EdgeInsets{})) {
            g->setContentInset({});
            g->scrollIndicatorInsets = {};
        }
    };
    // Filed defaults place the header 18 in from each side, 8 below the safe top and 44 tall. The
    // grid runs edge to edge, 20 below the header and 34 above the safe bottom.
    c.deckHeaderLeadingConstraint = header.leadingAnchor().constraintEqualTo(page->leadingAnchor(), 18);
    c.deckHeaderTrailingConstraint = header.trailingAnchor().constraintEqualTo(page->trailingAnchor(), -18);
    c.deckHeaderTopConstraint = header.topAnchor().constraintEqualTo(safe.topAnchor(), 8);
    c.deckHeaderHeightConstraint = header.heightAnchor().constraintEqualToConstant(44);
    c.deckCollectionLeadingConstraint = grid->leadingAnchor().constraintEqualTo(page->leadingAnchor());
    c.deckCollectionTrailingConstraint = grid->trailingAnchor().constraintEqualTo(page->trailingAnchor());
    c.deckCollectionTopConstraint = grid->topAnchor().constraintEqualTo(header.bottomAnchor(), 20);
    c.deckCollectionBottomConstraint = grid->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -34);
    auto& scroll = *deckPageScroll_;
    auto& bar = *deckPageBar_;
    // The bar is pinned to all four edges of the scroll's content guide and its height to the
    // frame guide, so the content can only grow sideways and scrolls horizontally. For width, the
    // buttons end 3 from the trailing edge and take 4 × 38 plus three gaps of 6, which is 173
    // points. With the 8 gap and the 4 leading inset, the scroll is the header width minus 185.
    const std::vector<ConstraintPtr> fixed = {
        c.deckHeaderLeadingConstraint, c.deckHeaderTrailingConstraint, c.deckHeaderTopConstraint,
        c.deckHeaderHeightConstraint,
        scroll.leadingAnchor().constraintEqualTo(header.leadingAnchor(), 4),
        scroll.trailingAnchor().constraintEqualTo(gamepad->leadingAnchor(), -8),
        scroll.topAnchor().constraintEqualTo(header.topAnchor(), 3),
        scroll.bottomAnchor().constraintEqualTo(header.bottomAnchor(), -3),
        bar.leadingAnchor().constraintEqualTo(scroll.contentLayoutGuide().leadingAnchor()),
        bar.trailingAnchor().constraintEqualTo(scroll.contentLayoutGuide().trailingAnchor()),
        bar.topAnchor().constraintEqualTo(scroll.contentLayoutGuide().topAnchor()),
        bar.bottomAnchor().constraintEqualTo(scroll.contentLayoutGuide().bottomAnchor()),
        bar.heightAnchor().constraintEqualTo(scroll.frameLayoutGuide().heightAnchor()),
        trackpad->trailingAnchor().constraintEqualTo(header.trailingAnchor(), -3),
        second->trailingAnchor().constraintEqualTo(trackpad->leadingAnchor(), -6),
        camera->trailingAnchor().constraintEqualTo(second->leadingAnchor(), -6),
        gamepad->trailingAnchor().constraintEqualTo(camera->leadingAnchor(), -6),
        c.deckCollectionLeadingConstraint, c.deckCollectionTrailingConstraint, c.deckCollectionTopConstraint,
        c.deckCollectionBottomConstraint,
    };
    all.insert(all.end(), fixed.begin(), fixed.end());
    // At 38 points, centred in the 44-point header, each button has 3 points above and below,
    // matching the scroll's 3-point insets.
    for (const auto& b : launchButtons_) {
        all.push_back(b->centerYAnchor().constraintEqualTo(header.centerYAnchor()));
        all.push_back(b->widthAnchor().constraintEqualToConstant(38));
        all.push_back(b->heightAnchor().constraintEqualToConstant(38));
    }
    LayoutConstraint::activate(all);
    return page;
}

// The title sits 8 above a two-row grid of three equal-width cards per row, 10 apart. The whole
// stack is inset 18 at the sides, 14 below the safe top and 44 above the safe bottom.
ViewPtr Dashboard::buildSystem(MainScreenConstraints& c) {
    auto page = makePage(Color::fromHex("#070102"));
    auto title = makePageLabel("SYSTEM", Font::system(14, FontWeight::heavy), Color::fromHex("#d9d9da"), TextAlignment::center);
    for (const auto& card : std::vector<ViewPtr>{cpuCard_, memoryCard_, powerCard_, cpuTempCard_, gpuTempCard_, networkCard_})
        card->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto row1 = makeStack({cpuCard_, memoryCard_, powerCard_}, LayoutAxis::horizontal, StackAlignment::fill, 10,
                          StackDistribution::fillEqually);
    auto row2 = makeStack({cpuTempCard_, gpuTempCard_, networkCard_}, LayoutAxis::horizontal, StackAlignment::fill, 10,
                          StackDistribution::fillEqually);
    auto grid = makeStack({row1, row2}, LayoutAxis::vertical, StackAlignment::fill, 10);
    auto outer = makeStack({title, grid}, LayoutAxis::vertical, StackAlignment::fill, 8);
    systemOuter_ = outer;
    page->addSubview(outer);
    auto& safe = page->safeAreaLayoutGuide();
    c.systemLeadingConstraint = outer->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 18);
    c.systemTrailingConstraint = outer->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -18);
    c.systemTopConstraint = outer->topAnchor().constraintEqualTo(safe.topAnchor(), 14);
    c.systemBottomConstraint = outer->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -44);
    // The first row takes its share of the grid unless its cards' lines need more and the second
    // row can spare it; the second row's cards keep their lines first. Below that the cards
    // shrink their type (and never go below their smallest type).
    auto row1Share = row1->heightAnchor().constraintEqualTo(grid->heightAnchor(), 0.34);
    row1Share->setPriority(LayoutPriority::required - 4);
    for (const auto& card : {cpuCard_, memoryCard_, powerCard_}) card->setNaturalHeightPriority(LayoutPriority::required - 3);
    for (const auto& card : {cpuTempCard_, gpuTempCard_, networkCard_})
        card->setNaturalHeightPriority(LayoutPriority::required - 2);
    // The title is fixed at 18 points; the grid takes the rest of the outer stack.
    LayoutConstraint::activate({
        title->heightAnchor().constraintEqualToConstant(18),
        row1Share,
        c.systemLeadingConstraint, c.systemTrailingConstraint, c.systemTopConstraint, c.systemBottomConstraint,
    });
    return page;
}

} // namespace quorvellan
