/*
 * Builds the karaoke overlay and updates it every frame. KaraokeLineLabel does nothing when its
 * text, role, distance and pad idiom match what it already shows; otherwise it resets its font
 * sizes, colour and visibility. LyricsOverlayView creates its subviews and constraints in didMake.
 * Each configure call refreshes the artwork and header only when they change, then picks loading,
 * unavailable or the five-line plan. When the active index moves, it slides the line stack in by
 * one step and records the direction.
 */
#include "Quorvellan/dashboard/LyricsOverlayView.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/Window.hpp"

namespace quorvellan {

using namespace platform;

namespace {

// A centred label for auto layout; callers set line counts and scaling afterwards.
std::shared_ptr<Label> makeLyricsLabel(const std::string& text, double size, FontWeight weight, const Color& color) {
    auto l = View::make<Label>();
    l->setText(text);
    l->setFont(Font::system(size, weight));
    l->setTextColor(color);
    l->setTextAlignment(TextAlignment::center);
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    return l;
}

} // namespace

KaraokeLineLabel::KaraokeLineLabel() {
    setTextAlignment(TextAlignment::center);
    setNumberOfLines(2);
    setAdjustsFontSizeToFitWidth(true);
    setMinimumScaleFactor(0.58);
    // Starts invisible; configure shows it once it has text.
    setAlpha(0);
}

void KaraokeLineLabel::configure(const std::string& text, bool active, int distance) {
    // The idiom is read from the window on every call, so a label not yet in a window gets phone
    // sizes, and moving into a pad window changes the key.
    const bool pad = [this] {
        const Window* w = window();
        return w && w->traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad;
    }();
    Shown shown{text, active, distance, pad};
    // Same text, role, distance and idiom: nothing to do.
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    // Sizes by idiom and role: an active line on a pad prefers 50 points and may shrink to 28. The
    // minimum is capped at the preferred size.
    const double preferred = pad ? (active ? 50 : 34) : (active ? 36 : 25);
    const double minimum = pad ? (active ? 28 : 20) : (active ? 18 : 14);
    preferredPointSize = preferred;
    minimumPointSize = std::min(minimum, preferred);
    fontWeight = active ? FontWeight::heavy : FontWeight::bold;
    fittedBounds = {};
    const auto font = Font::system(preferred, fontWeight);
    if (this->font() != font) setFont(font);
    setNeedsLayout();
    setText(text);
    // Inactive lines fade with distance: alpha 0.42 next to the active line, 0.22 further away.
    const Color color = active ? Color::whiteColor() : Color::whiteColor().withAlpha(distance == 1 ? 0.42 : 0.22);
    if (textColor() != color) setTextColor(color);
    setAlpha(text.empty() ? 0 : 1);
}

LyricsOverlayView::LyricsOverlayView() {
    setBackgroundColor(Color::black());
}

void LyricsOverlayView::didMake() {
    artworkBackground_ = View::make<ImageView>();
    artworkBackground_->setContentMode(ContentMode::scaleAspectFill);
    artworkBackground_->setClipsToBounds(true);
    artworkBackground_->setAlpha(0.34);
    dimView_ = View::make();
    dimView_->setBackgroundColor(Color::black().withAlpha(0.72));
    closeButton_ = View::make<MusicIconButton>(MusicIcon::close, MusicIconButtonStyle::mini);
    // Taps reach onClose through closeTapped.
    closeButton_->addTarget(ControlEvent::touchUpInside, [this] { closeTapped(); });
    titleLabel_ = makeLyricsLabel("", 16, FontWeight::heavy, Color::whiteColor());
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(0.72);
    artistLabel_ = makeLyricsLabel("", 11, FontWeight::bold, Color::fromHex("#a8abad"));
    artistLabel_->setNumberOfLines(1);
    header_ = View::make<StackView>();
    header_->addArrangedSubview(titleLabel_);
    header_->addArrangedSubview(artistLabel_);
    header_->setAxis(LayoutAxis::vertical);
    header_->setAlignment(StackAlignment::fill);
    header_->setSpacing(3);

    loadingIndicator_ = View::make<ActivityIndicator>(ActivityIndicatorStyle::large);
    loadingIndicator_->setColor(Color::whiteColor());
    loadingIndicator_->setHidesWhenStopped(true);
    loadingTitleLabel_ = makeLyricsLabel("Finding lyrics", 28, FontWeight::heavy, Color::whiteColor());
    loadingSubtitleLabel_ = makeLyricsLabel("Searching synced lyric sources", 16, FontWeight::bold, Color::fromHex("#a8abad"));
    loadingStack_ = View::make<StackView>();
    for (const auto& v : std::vector<ViewPtr>{loadingIndicator_, loadingTitleLabel_, loadingSubtitleLabel_})
        loadingStack_->addArrangedSubview(v);
    loadingStack_->setAxis(LayoutAxis::vertical);
    loadingStack_->setAlignment(StackAlignment::center);
    loadingStack_->setSpacing(14);
    loadingStack_->setHidden(true);

    stack_ = View::make<StackView>();
    // Five labels, matching the five slots that apply reads by index 0 to 4.
    for (int i = 0; i < 5; ++i) {
        auto label = View::make<KaraokeLineLabel>();
        lineLabels_.push_back(label);
        stack_->addArrangedSubview(label);
    }
    stack_->setAxis(LayoutAxis::vertical);
    stack_->setAlignment(StackAlignment::fill);
    // fillEqually gives each of the five lines the same height.
    stack_->setDistribution(StackDistribution::fillEqually);
    stack_->setSpacing(9);

    // The order of adding sets the stacking: artwork at the back, then the dim layer, then the
    // controls and text.
    for (const auto& v : std::vector<ViewPtr>{artworkBackground_, dimView_, closeButton_, header_, loadingStack_, stack_}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(v);
    }
    auto& safe = safeAreaLayoutGuide();
    std::vector<ConstraintPtr> c;
    for (const auto& v : std::vector<ViewPtr>{artworkBackground_, dimView_}) {
        c.push_back(v->leadingAnchor().constraintEqualTo(leadingAnchor()));
        c.push_back(v->trailingAnchor().constraintEqualTo(trailingAnchor()));
        c.push_back(v->topAnchor().constraintEqualTo(topAnchor()));
        c.push_back(v->bottomAnchor().constraintEqualTo(bottomAnchor()));
    }
    c.push_back(closeButton_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 18));
    c.push_back(closeButton_->topAnchor().constraintEqualTo(safe.topAnchor(), 12));
    c.push_back(closeButton_->widthAnchor().constraintEqualToConstant(44));
    c.push_back(closeButton_->heightAnchor().constraintEqualToConstant(44));
    c.push_back(header_->centerXAnchor().constraintEqualTo(centerXAnchor()));
    c.push_back(header_->topAnchor().constraintEqualTo(safe.topAnchor(), 14));
    c.push_back(header_->widthAnchor().constraintLessThanOrEqualTo(safe.widthAnchor(), 0.58));
    c.push_back(loadingStack_->centerXAnchor().constraintEqualTo(safe.centerXAnchor()));
    c.push_back(loadingStack_->centerYAnchor().constraintEqualTo(safe.centerYAnchor()));
    c.push_back(loadingStack_->leadingAnchor().constraintGreaterThanOrEqualTo(safe.leadingAnchor(), 42));
    c.push_back(loadingStack_->trailingAnchor().constraintLessThanOrEqualTo(safe.trailingAnchor(), -42));
    c.push_back(stack_->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 42));
    c.push_back(stack_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -42));
    // The lyric stack runs from 16 below the header down to 12 above the safe bottom, inset 42 on
    // each side.
    c.push_back(stack_->topAnchor().constraintEqualTo(header_->bottomAnchor(), 16));
    c.push_back(stack_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -12));
    LayoutConstraint::activate(c);
}

void LyricsOverlayView::closeTapped() {
    if (onClose) onClose();
}

void LyricsOverlayView::apply(const LyricSlotPlan& plan) {
    // Maps the plan's slots to the labels in order; the plan must hold at least five.
    for (int i = 0; i < 5; ++i) lineLabels_[i]->configure(plan[i].text, plan[i].active, plan[i].distance);
}

void LyricsOverlayView::renderLoading() {
    loadingIndicator_->startAnimating();
    loadingStack_->setHidden(false);
    // Forgets the shown index, so the first lines after loading appear without a slide.
    renderedActiveIndex.reset();
    // Blanks every line (empty text hides it) with distance 2.
    for (auto& l : lineLabels_) l->configure("", false, 2);
}

void LyricsOverlayView::renderUnavailable() {
    loadingIndicator_->stopAnimating();
    loadingStack_->setHidden(true);
    renderedActiveIndex.reset();
    // The unavailable message goes through the same five line labels as lyrics do.
    apply(unavailableSlotPlan());
}

void LyricsOverlayView::configure(const std::optional<LyricsState>& lyrics, const MusicState& music,
                                  const Image& artwork, std::int64_t positionMs) {
    // Thirty frames a second: only a new picture is set (setting one redraws it).
    if (artworkBackground_->image().surface() != artwork.surface()) artworkBackground_->setImage(artwork);
    // Title and artist are set only when they differ, because this runs every frame.
    const std::string title = music.title.value_or("Now Playing");
    if (titleLabel_->text() != title) titleLabel_->setText(title);
    const std::string artist = artistLine(music, "");
    if (artistLabel_->text() != artist) artistLabel_->setText(artist);
    // Loading takes precedence over everything else, even when lines are already held.
    if (lyrics && lyrics->status && *lyrics->status == "loading") {
        renderLoading();
        return;
    }
    loadingStack_->setHidden(true);
    if (!lyrics || !lyrics->isAvailable || lyrics->lines.empty()) {
        renderUnavailable();
        return;
    }
    loadingIndicator_->stopAnimating();
    // The index already shown is passed in together with the position.
    const int index = stableActiveLineIndex(lyrics->lines, positionMs, renderedActiveIndex);
    bool animate = false;
    double direction = kSlideDistance;
    // A slide only follows a change from an index that was already shown; the first index after
    // loading or unavailable appears without one. It is also skipped while the media clock is
    // before suppressLineAnimationUntil.
    if (renderedActiveIndex && *renderedActiveIndex != index) {
        animate = MainLoop::main().clock().mediaTime() >= suppressLineAnimationUntil;
        // Moving forward starts the stack 10 points lower (+10); moving back starts it 10 points
        // higher (-10).
        direction = *renderedActiveIndex < index ? kSlideDistance : -kSlideDistance;
    }
    renderedActiveIndex = index;
    apply(lyricSlotPlan(lyrics->lines, index));
    if (animate) {
        // Keeps at most kRecentSlides entries by dropping the oldest first.
        if (slides_.size() == kRecentSlides) slides_.erase(slides_.begin());
        slides_.push_back(direction);
        // Cancels any slide still running, so the new one starts from the offset and reduced alpha
        // and eases back to identity and full alpha over 0.26 s.
        Animator::shared().removeAllAnimations(stack_.get());
        stack_->setTransform(AffineTransform::translation(0, direction));
        stack_->setAlpha(kSlideStartAlpha);
        Animator::shared().animate(kSlideDuration, 0, {AnimationCurve::easeOut, true, false}, [this] {
            stack_->setTransform(AffineTransform::identity());
            stack_->setAlpha(1);
        });
    }
}

} // namespace quorvellan
