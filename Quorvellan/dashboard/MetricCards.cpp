#include "Quorvellan/dashboard/MetricCards.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using namespace platform;

namespace {

bool isPad(const View& v) {
    const Window* w = v.window();
    return w && w->traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad;
}

void styleCard(View& card) {
    card.setBackgroundColor(Color::fromHex("#100b0c"));
    card.layer().cornerRadius = 14;
    card.layer().borderWidth = 2;
    card.layer().borderColor = Color::fromHex("#2d2d30");
}

std::shared_ptr<Label> makeLabel(const std::string& text, const Font& font, const Color& color, TextAlignment align) {
    auto l = View::make<Label>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(align);
    return l;
}

void setFontIfChanged(Label& l, const Font& f) {
    if (!(l.font() == f)) l.setFont(f);
}

// Large or small type for a card's three labels.
void applyType(Label& title, Label& value, Label& subtitle, bool large) {
    setFontIfChanged(title, Font::system(large ? 15 : 11, FontWeight::heavy));
    setFontIfChanged(value, Font::monospacedDigitSystem(large ? 36 : 24, FontWeight::heavy));
    setFontIfChanged(subtitle, Font::system(large ? 14 : 10, FontWeight::bold));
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
    if (!defersProgressUpdate) updateFill(false);
}

void LevelBarView::updateFill(bool animated) {
    // Whole device pixels: the playback timer sets the progress ten times a second, and a fill that
    // moved less than a pixel draws the same picture.
    const Window* w = window();
    const double scale = w && w->traitCollection().displayScale > 0 ? w->traitCollection().displayScale : 1.0;
    const Rect target{0, 0, std::round(bounds().width() * progress_ * scale) / scale, bounds().height()};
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
    defersProgressUpdate = true;
    setProgress(p);
    defersProgressUpdate = false;
    updateFill(true);
}

void LevelBarView::layoutSubviews() {
    View::layoutSubviews();
    const double radius = bounds().height() / 2;
    layer().cornerRadius = radius;
    fillView_->layer().cornerRadius = radius;
    fillView_->setFrame({0, 0, bounds().width() * progress_, bounds().height()});
}

// ---- cards ----

bool utilizationCardUsesLargeType(Size s, bool pad) { return pad || std::min(s.width, s.height) >= 180; }
bool graphCardUsesLargeType(Size s, bool pad) { return pad || s.width >= 300; }

MetricCardView::MetricCardView(const std::string& title, TextAlignment alignment, double valueMinimumScale,
                               int subtitleLines) {
    styleCard(*this);
    titleLabel_ = makeLabel(title, Font::system(11, FontWeight::heavy), kMuted, alignment);
    valueLabel_ = makeLabel("--", Font::monospacedDigitSystem(24, FontWeight::heavy), Color::whiteColor(), alignment);
    valueLabel_->setAdjustsFontSizeToFitWidth(true);
    valueLabel_->setMinimumScaleFactor(valueMinimumScale);
    subtitleLabel_ = makeLabel("Waiting", Font::system(10, FontWeight::bold), kMuted, alignment);
    subtitleLabel_->setAdjustsFontSizeToFitWidth(true);
    subtitleLabel_->setMinimumScaleFactor(0.62);
    subtitleLabel_->setNumberOfLines(subtitleLines);
}

void MetricCardView::layoutSubviews() {
    applyType(*titleLabel_, *valueLabel_, *subtitleLabel_, usesLargeType(bounds().size, isPad(*this)));
    View::layoutSubviews();
}

UtilizationCardView::UtilizationCardView(const std::string& title)
    : MetricCardView(title, TextAlignment::center, 0.55, 2) {
    bar_ = View::make<LevelBarView>(Color::fromHex("#a7191f"));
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
    View::didMake();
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
    bar_->setProgressAnimated(std::clamp(progress, 0.0, 1.0));
}

MetricGraphCardView::MetricGraphCardView(const std::string& title, const Color& lineColor)
    : MetricCardView(title, TextAlignment::left, 0.58, 1) {
    graphView_ = View::make<LinearGraphView>(lineColor);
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
    View::didMake();
    LayoutConstraint::activate({
        content_->leadingAnchor().constraintEqualTo(leadingAnchor(), 10),
        content_->trailingAnchor().constraintEqualTo(trailingAnchor(), -10),
        content_->topAnchor().constraintEqualTo(topAnchor(), 9),
        content_->bottomAnchor().constraintEqualTo(bottomAnchor(), -9),
    });
}

// ---- LinearGraphView ----

std::vector<Point> graphPoints(const std::vector<double>& values, double w, double h) {
    const std::vector<double> samples = values.empty() ? std::vector<double>{0.0} : values;
    const std::size_t n = samples.size();
    const double usableW = std::max(w - 16, 1.0);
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
    if (!(w > 2 && h > 2)) return;
    Path grid;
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
    redraw();
}

} // namespace quorvellan
