/*
 * Builds the visible pieces of the deck: the icon tile, the grid cell that puts a tile over a
 * one-line title, and the tab of the page bar. `DeckButtonCell::configure` turns a button into a
 * `DeckIconChoice`, picks a tint, and passes both to the tile. It hands back any asset id for the
 * caller to fetch; the tile's image overload shows that picture. On every layout pass the cell
 * derives `DeckCellMetrics` from its own height and applies them to its tile constraints and its
 * title font. Constraints that refer to a view itself are added in `didMake`, once `View::make`
 * owns the view.
 */
#include "Quorvellan/dashboard/DeckButtonCell.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace quorvellan {

using namespace platform;

namespace {

// A view that is not yet in a window counts as not on a pad, so its cell uses the phone sizes
// until it is attached.
bool cellOnPad(const View& v) {
    const Window* w = v.window();
    return w && w->traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad;
}

// `substr` clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Erases each occurrence and resumes the search where the erased text began, so nested leftovers
// go too: "builtin:builtin:x" loses its first match, the search restarts at 0 on "builtin:x", and
// the result is "x".
std::string removingAll(std::string s, std::string_view what) {
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
    return s;
}

const Color kDefaultTint = Color::fromHex("#8a1a1d");

} // namespace

// Linear blend per component, with the amount clamped first: 0.24 moves each component 24 % of the
// way toward other, and 1.5 is clamped to 1, which returns other exactly.
Color mixed(const Color& receiver, const Color& other, double amount) {
    const double t = std::clamp(amount, 0.0, 1.0);
    return {receiver.r + t * (other.r - receiver.r), receiver.g + t * (other.g - receiver.g),
            receiver.b + t * (other.b - receiver.b), receiver.a + t * (other.a - receiver.a)};
}

// The tests run in this order because "app-icon-custom-" and "app-icon-photo-" also start with
// "app-icon-". Those two are fetched and drawn inset (not native), other "app-icon-" ids are
// fetched and shown edge to edge, and a missing id falls back to a glyph inferred from the label
// with nothing to fetch.
DeckIconChoice deckIconChoice(const DeckButton& b) {
    if (!b.iconAssetId) return {DeckGlyphView::inferredIcon(b.label), false, std::nullopt};
    const std::string& id = *b.iconAssetId;
    if (startsWith(id, "app-icon-custom-") || startsWith(id, "app-icon-photo-")) return {"app", false, id};
    if (startsWith(id, "app-icon-")) return {"app", true, id};
    // Every "builtin:" goes, wherever it stands in the id.
    return {removingAll(id, "builtin:"), false, std::nullopt};
}

// Phone, H = 100: not large, because 100 < 140; the reserve is 34, because 100 ≥ 76; the tile is
// min(66, 76) = 66 and the title is 13. Pad, H = 100: large; the reserve is 37, because 100 < 118;
// the tile is min(63, 132) = 63 and the title is 14.
DeckCellMetrics DeckCellMetrics::forHeight(double H, bool padIdiom) {
    DeckCellMetrics m;
    m.large = padIdiom || H >= 140;
    m.labelReserve = m.large ? (H < 118 ? 37 : 46) : (H < 76 ? 27 : 34);
    // The floor of 1 keeps the side positive when the height is below the reserve: a phone cell 20
    // high reserves 27 and gets a tile of 1.
    m.tileSide = std::min(std::max(H - m.labelReserve, 1.0), m.large ? 132.0 : 76.0);
    m.titleSize = m.large ? (H < 118 ? 14 : 17) : (H < 76 ? 11 : 13);
    return m;
}

// ---- DeckAppIconView ----

DeckAppIconView::DeckAppIconView() {
    setBackgroundColor(Color::fromHex("#0e1017"));
    setUserInteractionEnabled(false); // the cell takes the touches
    layer().shadowColor = Color::black();
    layer().shadowOpacity = 0.38;
    layer().shadowRadius = 6;
    layer().shadowOffset = {0, 4};
    layer().cornerCurveContinuous = true;
    layer().borderWidth = 0.75;

    // Subviews are added gradient, glyph, image, so a visible picture draws over both the face and
    // the glyph.
    baseGradient_ = View::make<GradientView>();
    addSubview(baseGradient_);
    glyph_ = View::make<DeckGlyphView>();
    addSubview(glyph_);
    customImageView_ = View::make<ImageView>();
    customImageView_->setContentMode(ContentMode::scaleAspectFit);
    customImageView_->setClipsToBounds(true);
    customImageView_->setHidden(true);
    addSubview(customImageView_);
}

// Undoes anything left by the image overload: it clears and hides the picture and shows the face
// and glyph again. The gradient and the border are both derived from the tint k.
void DeckAppIconView::configure(const std::string& iconId, const Color& k, bool insetArtwork) {
    insetArtwork_ = insetArtwork;
    customImageView_->setImage({});
    customImageView_->setHidden(true);
    baseGradient_->setHidden(false);
    glyph_->setHidden(false);
    glyph_->setIconId(iconId);
    // Gradient colours are drawing values, never animated.
    baseGradient_->setStops({{0, mixed(k, Color::fromHex("#28282c"), 0.24)}, {1, mixed(k, Color::black(), 0.3)}});
    baseGradient_->setStartPoint({0.1, 0});
    baseGradient_->setEndPoint({0.9, 1});
    layer().borderColor = mixed(k, Color::fromHex("#77777c"), 0.4);
    setNeedsLayout();
}

// The face stays visible only behind an inset picture. Existing two-stop gradients keep their stop
// positions and only change colour; any other shape is rebuilt as two stops at 0 and 1.
void DeckAppIconView::configure(const Image& image, bool insetArtwork) {
    insetArtwork_ = insetArtwork;
    customImageView_->setImage(image);
    customImageView_->setHidden(false);
    glyph_->setHidden(true);
    baseGradient_->setHidden(!insetArtwork);
    setBackgroundColor(Color::fromHex("#0e1017"));
    auto stops = baseGradient_->stops();
    if (stops.size() == 2) {
        stops[0].color = Color::fromHex("#171719");
        stops[1].color = Color::black();
    } else {
        stops = {{0, Color::fromHex("#171719")}, {1, Color::black()}};
    }
    baseGradient_->setStops(std::move(stops));
    setNeedsLayout();
}

// Worked case for a 76-wide inset tile: the inset is 6.08, so F is 63.84 wide with inner corners
// of 11.49, while the outer corners are 17.86. Without the inset, F is the whole bounds.
void DeckAppIconView::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width();
    const double i = insetArtwork_ ? 0.08 * w : 0;
    const Rect F = Rect{0, 0, bounds().width(), bounds().height()}.insetBy(i, i);
    baseGradient_->setFrameWithoutAnimation(F);
    baseGradient_->layer().cornerRadius = 0.18 * F.width();
    layer().cornerRadius = 0.235 * w;
    // The glyph sits centred at 62 % of the tile's width and height (placed here rather than by
    // constraints: a page has forty of them and nothing else depends on where they are).
    const double gw = 0.62 * bounds().width(), gh = 0.62 * bounds().height();
    glyph_->setFrame({(bounds().width() - gw) / 2, (bounds().height() - gh) / 2, gw, gh});
    customImageView_->setFrame(F);
    customImageView_->layer().cornerRadius = 0.18 * F.width();
    // The shadow path uses the same 0.235 × width radius as the layer's corners, so the shadow
    // follows the rounded outline.
    layer().shadowPath = Path::roundedRect({0, 0, bounds().width(), bounds().height()}, 0.235 * w);
}

// ---- DeckButtonCell ----

DeckButtonCell::DeckButtonCell() {
    const ViewPtr& content = contentView();
    content->setBackgroundColor(Color::clear());
    iconTile_ = View::make<DeckAppIconView>();
    iconTile_->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(iconTile_);

    title_ = View::make<DeckTitleLabel>();
    title_->setTranslatesAutoresizingMaskIntoConstraints(false);
    title_->setTextColor(Color::whiteColor());
    title_->setFont(Font::system(13, FontWeight::semibold));
    title_->setNumberOfLines(1);
    title_->setTextAlignment(TextAlignment::center);
    title_->setAdjustsFontSizeToFitWidth(true);
    // The title may shrink to 72 % of its font size to fit on its single line.
    title_->setMinimumScaleFactor(0.72);
    // A soft shadow cast by the text itself keeps the title readable over light tiles; it is
    // rasterised once per text and size rather than blurred on every frame.
    title_->textShadowColor = Color::black();
    title_->textShadowOpacity = 0.8;
    title_->textShadowRadius = 2;
    title_->textShadowOffset = {0, 1};
    content->addSubview(title_);

    // These 76-point constants are only a starting size; `layoutSubviews` replaces them with the
    // metric side for the cell's height.
    iconWidthConstraint_ = iconTile_->widthAnchor().constraintEqualToConstant(76);
    iconHeightConstraint_ = iconTile_->heightAnchor().constraintEqualToConstant(76);
    // The title's bottom may sit above the content's bottom but not below it, so a short cell cuts
    // no space from the tile's fixed top offset of 3.
    LayoutConstraint::activate({
        iconWidthConstraint_,
        iconHeightConstraint_,
        iconTile_->centerXAnchor().constraintEqualTo(content->centerXAnchor()),
        iconTile_->topAnchor().constraintEqualTo(content->topAnchor(), 3),
        title_->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 4),
        title_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -4),
        title_->topAnchor().constraintEqualTo(iconTile_->bottomAnchor(), 7),
        title_->bottomAnchor().constraintLessThanOrEqualTo(content->bottomAnchor()),
    });
}

// The content view is pinned by constraints (not given its frame after the solve), so the tile and
// title are solved against the cell's real size from the first pass on.
void DeckButtonCell::didMake() {
    CollectionViewCell::didMake();
    const ViewPtr& content = contentView();
    // Autoresizing is turned off so the four edge constraints below are the only thing that sizes
    // the content view.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        content->leadingAnchor().constraintEqualTo(leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(trailingAnchor()),
        content->topAnchor().constraintEqualTo(topAnchor()),
        content->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
}

// Stores the button id and sets the accessibility identifier "deck.button." followed by that id.
// The tint comes from the button's hex colour if present, otherwise from the default. The picture
// is inset exactly when it is not a native app icon.
std::optional<std::string> DeckButtonCell::configure(const DeckButton& b) {
    representedButtonId_ = b.id;
    setIsAccessibilityElement(true);
    setAccessibilityTraits(platform::AccessibilityTraits::button);
    setAccessibilityIdentifier("deck.button." + b.id);
    setAccessibilityLabel(b.label);
    title_->setText(b.label);
    DeckIconChoice choice = deckIconChoice(b);
    usesNativeAppIcon_ = choice.usesNativeAppIcon;
    const Color tint = b.color ? Color::fromHex(*b.color) : kDefaultTint;
    iconTile_->configure(choice.glyphId, tint, !usesNativeAppIcon_);
    return choice.assetToFetch;
}

void DeckButtonCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    representedButtonId_.reset();
    usesNativeAppIcon_ = false;
    // A reused cell falls back to a neutral inset "app" face and forgets its button id, so nothing
    // of the previous button shows before the next `configure`.
    iconTile_->configure("app", Color::fromHex("#28282b"), true);
}

void DeckButtonCell::layoutSubviews() {
    // The metrics come from the cell's own height, not the content view's, so the first pass
    // already sees the size the collection view gave the cell.
    const DeckCellMetrics m = DeckCellMetrics::forHeight(bounds().height(), cellOnPad(*this));
    if (iconWidthConstraint_->constant() != m.tileSide) {
        iconWidthConstraint_->setConstant(m.tileSide);
        iconHeightConstraint_->setConstant(m.tileSide);
        setNeedsLayout(); // the constraints are solved before this hook: one more pass applies them
    }
    const Font titleFont = Font::system(m.titleSize, FontWeight::semibold);
    // The font is replaced only when it differs, so repeated layout passes leave an unchanged
    // title alone.
    if (!(title_->font() == titleFont)) title_->setFont(titleFont);
    CollectionViewCell::layoutSubviews();
}

// The press dims the content to 0.55 and scales it to 92 % over 0.1 s. Because the animation
// begins from the current state, a quick release reverses from wherever the press animation has
// reached.
void DeckButtonCell::setHighlighted(bool h) {
    CollectionViewCell::setHighlighted(h);
    View* content = contentView().get();
    AnimationOptions options;
    options.curve = AnimationCurve::easeOut;
    options.beginFromCurrentState = true;
    options.allowUserInteraction = true;
    Animator::shared().animate(0.1, 0, options, [content, h] {
        content->setAlpha(h ? 0.55 : 1);
        content->setTransform(h ? AffineTransform::scale(0.92, 0.92) : AffineTransform::identity());
    });
}

// ---- DeckPageButton ----

DeckPageButton::DeckPageButton() {
    titleLabel().setFont(Font::system(12, FontWeight::bold));
    setContentEdgeInsets({0, 16, 2, 16});
    layer().cornerRadius = 7;
    selectionBar_ = View::make();
    selectionBar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    selectionBar_->setBackgroundColor(Color::fromHex("#c1282d"));
    selectionBar_->layer().cornerRadius = 1;
    selectionBar_->setUserInteractionEnabled(false);
    addSubview(selectionBar_);
    // Applied once here so that a new tab already has the unselected look before any `setSelected`
    // call.
    applyAppearance();
}

// Constraints that refer to the view itself need it owned by its shared pointer first.
void DeckPageButton::didMake() {
    Button::didMake();
    LayoutConstraint::activate({
        selectionBar_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        selectionBar_->bottomAnchor().constraintEqualTo(bottomAnchor(), -2),
        selectionBar_->widthAnchor().constraintEqualToConstant(22),
        selectionBar_->heightAnchor().constraintEqualToConstant(2),
    });
}

// Selection drives all three: the background, the visibility of the 22 × 2 bar and the
// normal-state title colour.
void DeckPageButton::applyAppearance() {
    const bool selected = isSelected();
    setBackgroundColor(selected ? Color::fromHex("#242427") : Color::clear());
    selectionBar_->setHidden(!selected);
    setTitleColor(selected ? Color::whiteColor() : Color::fromHex("#8f8f95"), ControlState::normal);
}

void DeckPageButton::setSelected(bool s) {
    Button::setSelected(s);
    applyAppearance();
}

void DeckPageButton::setHighlighted(bool h) {
    Button::setHighlighted(h);
    // Unlike the cell, the tab dims at once without an animation.
    setAlpha(h ? 0.55 : 1);
}

} // namespace quorvellan
