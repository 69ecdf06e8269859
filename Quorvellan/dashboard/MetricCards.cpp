/*
 * Implements the dashboard's metric cards and their parts. During layout, MetricCardView picks its
 * title, value and subtitle sizes by bisection so the three texts fit the card's height. It also
 * sets two height constraints: a natural height at the base sizes and a near-required minimum at
 * the smallest sizes. UtilizationCardView stacks the labels over a LevelBarView, whose fill width
 * snaps to device pixels. MetricGraphCardView stacks them over a LinearGraphView, which maps
 * samples in 0..1 to points and draws a line, a filled area and three grid lines.
 */
#include "Quorvellan/dashboard/MetricCards.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/graphics/Text.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using namespace platform;

namespace {

bool cardOnPad(const View& v) {
    const Window* w = v.window();
    return w && w->traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad;
}

void styleCard(View& card) {
    card.setBackgroundColor(Color::fromHex("#100b0c"));
    card.layer().cornerRadius = 14;
    card.layer().borderWidth = 2;
    card.layer().borderColor = Color::fromHex("#2d2d30");
}

std::shared_ptr<Label> makeCardLabel(const std::string& text, const Font& font, const Color& color, TextAlignment align) {
    auto l = View::make<Label>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(align);
    return l;
}

// Fonts and scales are set only when different, since every layout pass calls these.
void setFontIfChanged(Label& l, const Font& f) {
    if (!(l.font() == f)) l.setFont(f);
}

void setMinimumScaleIfChanged(Label& l, double scale) {
    if (l.minimumScaleFactor() != scale) l.setMinimumScaleFactor(scale);
}

struct BaseType {
    double title, value, subtitle;
};
// Title, value and subtitle point sizes for large and small type.
BaseType baseType(bool large) { return large ? BaseType{15, 36, 14} : BaseType{11, 24, 10}; }

Font titleFont(double size) { return Font::system(size, FontWeight::heavy); }
Font valueFont(double size) { return Font::monospacedDigitSystem(size, FontWeight::heavy); }
Font subtitleFont(double size) { return Font::system(size, FontWeight::bold); }

// The height of a label's text at a font, wrapped at a width within its line limit.
double textHeight(const Label& label, const Font& font, double width) {
    TextStyle s = label.displayedStyle();
    s.font = font;
    // A one-line label is measured without a width limit, clipped; a multi-line label wraps at the
    // width, never below 1.
    s.lineBreakMode = s.numberOfLines == 1 ? LineBreakMode::clip : LineBreakMode::wordWrap;
    // Empty text is measured as "0", so an empty label still reserves one line's height.
    const std::string& text = label.text().empty() ? std::string("0") : label.text();
    return TextLayout::measure(text, s, s.numberOfLines == 1 ? TextLayout::kUnbounded : std::max(width, 1.0)).size.height;
}

// The largest size in [lowest, highest] that fits (fits is monotone), to a quarter point.
template <class Fits> double largestFitting(double lowest, double highest, Fits fits) {
    // Tests the ends first: highest if it fits, lowest if even that fails, so the result never
    // leaves the range.
    if (fits(highest)) return highest;
    if (!fits(lowest)) return lowest;
    double lo = lowest, hi = highest;
    // Bisects until the gap is at most a quarter point, with lo always fitting. A range of 10..14
    // takes four halvings (gaps 4, 2, 1, 0.5, 0.25).
    while (hi - lo > 0.25) {
        const double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

const Color kMuted = Color::fromHex("#8d9394");

} // namespace

// ---- LevelBarView ----

LevelBarView::LevelBarView(const Color& fillColor) {
    setBackgroundColor(Color::fromHex("#4b5252"));
    layer().cornerRadius = 2;
    setClipsToBounds(true);
    fillView_ = View::make();
    fillView_->setBackgroundColor(fillColor);
    fillView_->layer().cornerRadius = 2;
    fillView_->setClipsToBounds(true);
    fillView_->setFrame({0, 0, 0, 0});
    addSubview(fillView_);
}

void LevelBarView::setProgress(double p) {
    progress_ = std::clamp(p, 0.0, 1.0);
    // While deferred, only the clamped value is stored, and the caller updates the fill itself.
    if (!defersProgressUpdate) updateFill(false);
}

void LevelBarView::updateFill(bool animated) {
    // Whole device pixels: the playback timer sets the progress ten times a second, and a fill that
    // moved less than a pixel draws the same picture.
    const Window* w = window();
    // Falls back to scale 1 with no window or a non-positive scale.
    const double scale = w && w->traitCollection().displayScale > 0 ? w->traitCollection().displayScale : 1.0;
    // At scale 2, width 100 and progress 0.333 give 66.6 device pixels, which rounds to 67, so the
    // fill is 33.5 points wide.
    const Rect target{0, 0, std::round(bounds().width() * progress_ * scale) / scale, bounds().height()};
    // Animates only inside a window; otherwise, or when not animated, the frame is set directly
    // and only if it moved.
    if (animated && window()) {
        AnimationOptions options;
        options.curve = AnimationCurve::easeOut;
        options.beginFromCurrentState = true;
        options.allowUserInteraction = true;
        View* fill = fillView_.get();
        Animator::shared().animate(0.22, 0, options, [fill, target] { fill->setFrame(target); });
    } else if (fillView_->frame() != target) {
        fillView_->setFrame(target);
    }
}

void LevelBarView::setProgressAnimated(double p) {
    // The flag makes setProgress only store the value, so the fill is then updated once, animated.
    defersProgressUpdate = true;
    setProgress(p);
    defersProgressUpdate = false;
    updateFill(true);
}

void LevelBarView::layoutSubviews() {
    View::layoutSubviews();
    // Corners at half the height make a pill. Layout sets the fill to the unrounded width.
    const double radius = bounds().height() / 2;
    layer().cornerRadius = radius;
    fillView_->layer().cornerRadius = radius;
    fillView_->setFrame({0, 0, bounds().width() * progress_, bounds().height()});
}

// ---- cards ----

bool utilizationCardUsesLargeType(Size s, bool pad) { return pad || std::min(s.width, s.height) >= 180; }
// Graph cards use large type from 300 points wide, or on a pad: 280×200 stays small.
bool graphCardUsesLargeType(Size s, bool pad) { return pad || s.width >= 300; }

MetricCardView::MetricCardView(const std::string& title, TextAlignment alignment, double valueMinimumScale,
                               int subtitleLines)
    : valueMinimumScale_(valueMinimumScale) {
    styleCard(*this);
    titleLabel_ = makeCardLabel(title, titleFont(11), kMuted, alignment);
    valueLabel_ = makeCardLabel("--", valueFont(24), Color::whiteColor(), alignment);
    valueLabel_->setAdjustsFontSizeToFitWidth(true);
    valueLabel_->setMinimumScaleFactor(valueMinimumScale);
    subtitleLabel_ = makeCardLabel("Waiting", subtitleFont(10), kMuted, alignment);
    subtitleLabel_->setAdjustsFontSizeToFitWidth(true);
    subtitleLabel_->setMinimumScaleFactor(kSubtitleMinimumScale);
    subtitleLabel_->setNumberOfLines(subtitleLines);
    // What gives way when the card is too short even for the smallest type: the subtitle, then
    // the value, never the title.
    titleLabel_->setContentCompressionResistancePriority(LayoutPriority::defaultHigh + 2, LayoutAxis::vertical);
    valueLabel_->setContentCompressionResistancePriority(LayoutPriority::defaultHigh + 1, LayoutAxis::vertical);
    subtitleLabel_->setContentCompressionResistancePriority(LayoutPriority::defaultHigh - 1, LayoutAxis::vertical);
}

void MetricCardView::didMake() {
    View::didMake();
    // A minimum height at required - 1 and a natural height at fitting level, both starting at 0;
    // layoutSubviews sets their constants.
    minimumHeight_ = heightAnchor().constraintGreaterThanOrEqualToConstant(0);
    minimumHeight_->setPriority(LayoutPriority::required - 1);
    minimumHeight_->setActive(true);
    naturalHeight_ = heightAnchor().constraintGreaterThanOrEqualToConstant(0);
    naturalHeight_->setPriority(LayoutPriority::fittingSizeLevel);
    naturalHeight_->setActive(true);
}

// Changes how strongly the card asks for its natural height.
void MetricCardView::setNaturalHeightPriority(float p) { naturalHeight_->setPriority(p); }

MetricCardType MetricCardView::fittedType(bool large) const {
    const auto base = baseType(large);
    // Width inside 10-point insets on each side; room is the height minus chromeHeight().
    const double width = bounds().width() - 20;
    const double room = bounds().height() - chromeHeight();
    const double title = textHeight(*titleLabel_, titleFont(base.title), width);
    auto value = [&](double size) { return textHeight(*valueLabel_, valueFont(size), width); };
    auto subtitle = [&](double size) { return textHeight(*subtitleLabel_, subtitleFont(size), width); };
    MetricCardType t{base.title, base.value, base.subtitle};
    // The subtitle shrinks first, with the value at full size. The value then shrinks to fit
    // beside that subtitle, so it keeps its base size whenever a smaller subtitle alone makes
    // room. The title never shrinks.
    t.subtitle = largestFitting(base.subtitle * kSubtitleMinimumScale, base.subtitle,
                                [&](double s) { return title + value(base.value) + subtitle(s) <= room; });
    t.value = largestFitting(base.value * valueMinimumScale_, base.value,
                             [&](double v) { return title + value(v) + subtitle(t.subtitle) <= room; });
    return t;
}

void MetricCardView::layoutSubviews() {
    const bool large = usesLargeType(bounds().size, cardOnPad(*this));
    const auto base = baseType(large);
    type_ = fittedType(large);
    setFontIfChanged(*titleLabel_, titleFont(type_.title));
    setFontIfChanged(*valueLabel_, valueFont(type_.value));
    setFontIfChanged(*subtitleLabel_, subtitleFont(type_.subtitle));
    // A label's own fitting to its width never goes below the smallest type.
    setMinimumScaleIfChanged(*valueLabel_, std::min(valueMinimumScale_ * base.value / type_.value, 1.0));
    setMinimumScaleIfChanged(*subtitleLabel_, std::min(kSubtitleMinimumScale * base.subtitle / type_.subtitle, 1.0));
    const double width = bounds().width() - 20;
    const double title = textHeight(*titleLabel_, titleFont(base.title), width);
    // The height needed with all three labels at base size.
    const double natural = chromeHeight() + title + textHeight(*valueLabel_, valueFont(base.value), width) +
                           textHeight(*subtitleLabel_, subtitleFont(base.subtitle), width);
    // One line of each label at the smallest type.
    const double smallest = chromeHeight() + title +
                            textHeight(*valueLabel_, valueFont(base.value * valueMinimumScale_), width) +
                            TextLayout::measure("0", {.font = subtitleFont(base.subtitle * kSubtitleMinimumScale)}).size.height;
    // Constants change only when different; the checks also cover a layout before didMake has made
    // the constraints.
    if (naturalHeight_ && naturalHeight_->constant() != natural) naturalHeight_->setConstant(natural);
    if (minimumHeight_ && minimumHeight_->constant() != smallest) minimumHeight_->setConstant(smallest);
    // The base layout runs after the height constraints are updated.
    View::layoutSubviews();
}

UtilizationCardView::UtilizationCardView(const std::string& title)
    : MetricCardView(title, TextAlignment::center, 0.55, 2) {
    bar_ = View::make<LevelBarView>(Color::fromHex("#a7191f"));
    // A fixed 6-point bar under the subtitle.
    bar_->heightAnchor().constraintEqualToConstant(6)->setActive(true);

    stack_ = View::make<StackView>();
    stack_->addArrangedSubview(titleLabel_);
    stack_->addArrangedSubview(valueLabel_);
    stack_->addArrangedSubview(subtitleLabel_);
    stack_->addArrangedSubview(bar_);
    stack_->setAxis(LayoutAxis::vertical);
    stack_->setAlignment(StackAlignment::fill);
    stack_->setSpacing(7);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack_);
}

// Constraints that refer to the view itself need it owned by its shared pointer first.
void UtilizationCardView::didMake() {
    MetricCardView::didMake();
    LayoutConstraint::activate({
        stack_->leadingAnchor().constraintEqualTo(leadingAnchor(), 10),
        stack_->trailingAnchor().constraintEqualTo(trailingAnchor(), -10),
        stack_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        stack_->topAnchor().constraintGreaterThanOrEqualTo(topAnchor(), 10),
        stack_->bottomAnchor().constraintLessThanOrEqualTo(bottomAnchor(), -10),
    });
}

void UtilizationCardView::update(const std::string& value, const std::string& subtitle, double progress) {
    valueLabel_->setText(value);
    subtitleLabel_->setText(subtitle);
    setNeedsLayout(); // a subtitle on two lines may need a smaller type
    // The progress is clamped here and again inside setProgress, then animated.
    bar_->setProgressAnimated(std::clamp(progress, 0.0, 1.0));
}

MetricGraphCardView::MetricGraphCardView(const std::string& title, const Color& lineColor)
    : MetricCardView(title, TextAlignment::left, 0.58, 1) {
    graphView_ = View::make<LinearGraphView>(lineColor);
    // The graph takes at least 36 points and any height the texts leave.
    graphView_->heightAnchor().constraintGreaterThanOrEqualToConstant(36)->setActive(true);

    texts_ = View::make<StackView>();
    texts_->addArrangedSubview(titleLabel_);
    texts_->addArrangedSubview(valueLabel_);
    texts_->addArrangedSubview(subtitleLabel_);
    texts_->setAxis(LayoutAxis::vertical);
    texts_->setAlignment(StackAlignment::fill);
    texts_->setSpacing(3);
    content_ = View::make<StackView>();
    content_->addArrangedSubview(texts_);
    content_->addArrangedSubview(graphView_);
    content_->setAxis(LayoutAxis::vertical);
    content_->setAlignment(StackAlignment::fill);
    content_->setSpacing(6);
    content_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(content_);
}

// Constraints that refer to the view itself need it owned by its shared pointer first.
void MetricGraphCardView::didMake() {
    MetricCardView::didMake();
    LayoutConstraint::activate({
        content_->leadingAnchor().constraintEqualTo(leadingAnchor(), 10),
        content_->trailingAnchor().constraintEqualTo(trailingAnchor(), -10),
        content_->topAnchor().constraintEqualTo(topAnchor(), 9),
        content_->bottomAnchor().constraintEqualTo(bottomAnchor(), -9),
    });
}

// ---- LinearGraphView ----

std::vector<Point> graphPoints(const std::vector<double>& values, double w, double h) {
    // No samples are treated as a single zero sample.
    const std::vector<double> samples = values.empty() ? std::vector<double>{0.0} : values;
    const std::size_t n = samples.size();
    const double usableW = std::max(w - 16, 1.0);
    // Points span the width less 8 on each side, and a single sample sits at x = 8. With w 116 and
    // 5 samples, usable width is 100 and the step is 25, giving x = 8, 33, 58, 83, 108.
    const double step = n < 2 ? usableW : usableW / double(n - 1);
    const double usableH = std::max(h - 20, 1.0);
    std::vector<Point> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        points.push_back({8 + step * double(i), 10 + usableH * (1 - std::clamp(samples[i], 0.0, 1.0))});
    return points;
}

LinearGraphView::LinearGraphView(const Color& lineColor) {
    setBackgroundColor(Color::fromHex("#070102"));
    layer().cornerRadius = 10;
    setClipsToBounds(true);
    gridLayer_ = View::make<ShapeView>();
    gridLayer_->setFillColor(Color::clear());
    gridLayer_->setStrokeColor(Color::fromHex("#2d2d30"));
    gridLayer_->setLineWidth(1);
    gridLayer_->setOpacity(0.8);
    fillLayer_ = View::make<ShapeView>();
    fillLayer_->setFillColor(lineColor.withAlpha(0.16));
    fillLayer_->setStrokeColor(Color::clear());
    lineLayer_ = View::make<ShapeView>();
    lineLayer_->setStrokeColor(lineColor);
    lineLayer_->setFillColor(Color::clear());
    lineLayer_->setLineWidth(3);
    lineLayer_->setLineCap(LineCap::round);
    lineLayer_->setLineJoin(LineJoin::round);
    addSubview(gridLayer_);
    addSubview(fillLayer_);
    addSubview(lineLayer_);
}

void LinearGraphView::redraw() {
    const double w = bounds().width(), h = bounds().height();
    // Skips bounds of 2 points or less, and NaN, since the comparison fails for them.
    if (!(w > 2 && h > 2)) return;
    Path grid;
    // Grid lines at a quarter, half and three quarters of the height.
    for (double f : {0.25, 0.5, 0.75}) {
        grid.moveTo({0, h * f});
        grid.lineTo({w, h * f});
    }
    const std::vector<Point> pts = graphPoints(values, w, h);
    Path line;
    line.moveTo(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) line.lineTo(pts[i]);
    // One real sample (a live session's first, or a still preview) is a single point: a lone move
    // strokes nothing, so it gets a zero-length segment, which the round caps draw as a dot of the
    // line's width. With no samples the point stands for nothing and stays undrawn.
    if (values.size() == 1) line.lineTo(pts.front());
    Path fill;
    // The fill closes down to y = h - 10, the zero line, below the first and last points.
    fill.moveTo({pts.front().x, h - 10});
    for (const Point& p : pts) fill.lineTo(p);
    fill.lineTo({pts.back().x, h - 10});
    fill.close();
    lineLayer_->setPath(std::move(line));
    fillLayer_->setPath(std::move(fill));
    gridLayer_->setPath(std::move(grid));
}

void LinearGraphView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b{0, 0, bounds().width(), bounds().height()};
    gridLayer_->setFrame(b);
    fillLayer_->setFrame(b);
    lineLayer_->setFrame(b);
    // Redraws on every layout, because the grid and paths are built from the current size.
    redraw();
}

} // namespace quorvellan
