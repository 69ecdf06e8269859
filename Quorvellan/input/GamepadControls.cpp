/*
 * Implements the on-screen gamepad controls. Each control changes its own look, fires a haptic and
 * calls its closures from the tracking hooks. The three drawn controls (the directional pad, the
 * trigger and the wheel) paint everything in draw and only ask for a redraw when their state
 * changes. Turning touches into values is left to GamepadLayout's dpadDirections, stickVector and
 * triggerValue, which this file feeds with view coordinates and sizes. The stick is the only
 * control with timers: a hold timer posted on touch-down and a tap-release timer posted on lift,
 * both on the main loop and both holding the view weakly. The wheel and the switcher wire their
 * tap targets in didMake, since shared_from_this needs the owner that View::make has given by
 * then.
 */
#include "Quorvellan/input/GamepadControls.hpp"

#include "Quorvellan/input/GamepadLayout.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Font.hpp"
#include "platform/graphics/GraphicsContext.hpp"
#include "platform/graphics/Text.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Touch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvellan {

using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::Point;
using platform::Rect;

namespace {

Color grey(double w, double a) { return Color::white(w, a); }
// Each call builds a fresh generator and fires it once; nothing is prepared ahead of the touch.
void lightImpact() { platform::ImpactFeedbackGenerator(platform::ImpactStyle::light).impactOccurred(); }
void mediumImpact() { platform::ImpactFeedbackGenerator(platform::ImpactStyle::medium).impactOccurred(); }

// Every Style value has its own case; the return after the switch only serves a value outside the
// enum, and it matches shoulder and system.
Color restingBackground(GamepadButton::Style s) {
    switch (s) {
    case GamepadButton::Style::face: return grey(0.19, 0.84);
    case GamepadButton::Style::shoulder:
    case GamepadButton::Style::system: return grey(0.22, 0.74);
    case GamepadButton::Style::guide: return grey(0.24, 0.78);
    }
    return grey(0.22, 0.74);
}

} // namespace

// ---- GamepadButton ----

GamepadButton::GamepadButton(std::string title, Style style) : title_(std::move(title)), style_(style) {}

// applyRestingLook runs first so alpha, transform and background are set before the border and
// shadow; face buttons start with a larger font, which layoutSubviews later scales.
void GamepadButton::didMake() {
    applyRestingLook();
    layer().borderWidth = 1;
    layer().borderColor = grey(0.58, 0.62);
    layer().shadowColor = Color::black();
    layer().shadowOpacity = 0.55;
    layer().shadowRadius = 3;
    layer().shadowOffset = {0, 2};
    label_ = View::make<platform::Label>();
    label_->setText(title_);
    label_->setTextColor(grey(0.97, 1));
    label_->setTextAlignment(platform::TextAlignment::center);
    label_->setFont(Font::system(style_ == Style::face ? 16 : 13, FontWeight::medium));
    // The label takes no touches of its own, leaving touches on the title to the button.
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
}

void GamepadButton::applyRestingLook() {
    setAlpha(1);
    setTransform(platform::AffineTransform::identity());
    setBackgroundColor(restingBackground(style_));
}

void GamepadButton::layoutSubviews() {
    Control::layoutSubviews();
    const auto b = bounds();
    // Radii and the face font follow the shorter side, so a button that is not square still rounds
    // evenly.
    const double shorter = std::min(b.width(), b.height());
    switch (style_) {
    case Style::face:
        // Half the shorter side makes face buttons round (a circle when square); the font is 0.38
        // of that side, held between 16 and 22, so a 50-point side gives 19, a 30-point side 16
        // and a 70-point side 22.
        layer().cornerRadius = shorter / 2;
    {
        // A new font asks this button for layout again: set only one that differs.
        const auto font = Font::system(std::min(std::max(0.38 * shorter, 16.0), 22.0), FontWeight::medium);
        if (label_->font() != font) label_->setFont(font);
        break;
    }
    // Shoulder corners grow with height but stop at 12: a 30-point height gives 10.2 and a
    // 40-point height gives 12.
    case Style::shoulder: layer().cornerRadius = std::min(0.34 * b.height(), 12.0); break;
    case Style::system: layer().cornerRadius = 0.28 * shorter; break;
    case Style::guide: layer().cornerRadius = shorter / 2; break;
    }
    // Guarded like the font above, so the frame is only set when it actually differs.
    if (label_->frame() != b) label_->setFrame(b);
}

bool GamepadButton::beginTracking(const platform::Touch&, const platform::TouchEvent&) {
    // A touch that arrives while the button is already held (for instance pressed by the gamepad
    // through setPressed) does not press or report again; returning true keeps tracking this
    // touch.
    if (!activelyPressed_) setPressed(true, true);
    return true;
}

// Pressing has no guard of its own: a second setPressed(true) repeats the pressed look, the haptic
// and, with notify, the report, which is why beginTracking checks first. Releasing only acts on a
// pressed button, so lift, cancel and removal from the window together report false at most once.
void GamepadButton::setPressed(bool pressed, bool notify) {
    if (pressed) {
        activelyPressed_ = true;
        setAlpha(0.68);
        setTransform(platform::AffineTransform::scale(0.94, 0.94));
        setBackgroundColor(grey(0.34, 0.92));
        lightImpact();
        if (notify && onPressed) onPressed(true);
        return;
    }
    if (!activelyPressed_) return;
    activelyPressed_ = false;
    applyRestingLook();
    if (notify && onPressed) onPressed(false);
}

// The same release as setPressed(false, false): back to the resting look, with no callback.
void GamepadButton::restWithoutReporting() {
    if (!activelyPressed_) return;
    activelyPressed_ = false;
    applyRestingLook();
}

// Leaving the window (a null window()) releases with a report, so a button that is held when its
// screen goes away does not stay pressed for the receiver; arriving in a window does nothing.
void GamepadButton::didMoveToWindow() {
    if (!window()) setPressed(false, true);
}

// ---- XboxDPadView ----

XboxDPadView::XboxDPadView() {
    // A clear background leaves only the cross and arrows that draw paints.
    setBackgroundColor(Color::clear());

}

bool XboxDPadView::beginTracking(const platform::Touch& t, const platform::TouchEvent&) {
    update(t.locationIn(this));
    return true;
}

bool XboxDPadView::continueTracking(const platform::Touch& t, const platform::TouchEvent&) {
    update(t.locationIn(this));
    return true;
}

void XboxDPadView::update(Point p) {
    const auto b = bounds();
    // The touch becomes a fraction of the half-size around the centre, about -1 to 1 inside the
    // view: in a 100 by 100 view a touch at (75, 50) gives nx 0.5 and ny 0. The floor of 1 keeps a
    // zero-sized view from dividing by zero.
    const double nx = (p.x - b.midX()) / std::max(b.width() / 2, 1.0);
    const double ny = (p.y - b.midY()) / std::max(b.height() / 2, 1.0);
    setDirections(dpadDirections(nx, ny));
}

void XboxDPadView::setDirections(const std::set<std::string>& directions) {
    // Equal sets do nothing, so a finger moving within one direction neither redraws, buzzes nor
    // reports again. A change to a non-empty set buzzes; clearing to empty reports without a
    // haptic.
    if (directions == active_) return;
    active_ = directions;
    if (!active_.empty()) lightImpact();
    setNeedsDisplay();
    if (onDirectionsChanged) onDirectionsChanged(active_);
}

void XboxDPadView::draw(platform::GraphicsContext& ctx, const Rect&) {
    const auto bb = bounds();
    // The cross sits 5% inside the bounds, h is half the shorter side and e is half the arm width,
    // so a 100-point square gives h 45 and e 12.6.
    const Rect r = bb.insetBy(0.05 * bb.width(), 0.05 * bb.height());
    const double h = std::min(r.width(), r.height()) / 2, e = 0.28 * h, c = r.midX(), d = r.midY();
    // The twelve corners of the plus shape, starting at the left edge of the top arm and going
    // round the outline.
    const std::vector<Point> cross{{c - e, d - h}, {c + e, d - h}, {c + e, d - e}, {c + h, d - e},
                                   {c + h, d + e}, {c + e, d + e}, {c + e, d + h}, {c - e, d + h},
                                   {c - e, d + e}, {c - h, d + e}, {c - h, d - e}, {c - e, d - e}};
    auto path = [&] {
        ctx.beginPath();
        ctx.addLines(cross);
        ctx.closePath();
    };
    // The gradient is clipped to the cross inside a saved state; restoring drops the clip so that
    // the outline stroke below is not cut off on its outer half.
    ctx.saveGState();
    path();
    ctx.clip();
    ctx.drawLinearGradient({{0, Color::fromHex("#55565a")}, {1, Color::fromHex("#292a2e")}}, {r.midX(), r.minY()},
                           {r.midX(), r.maxY()});
    ctx.restoreGState();
    ctx.setLineJoin(platform::LineJoin::round);
    path();
    ctx.setStrokeColor(Color::fromHex("#77787d"));
    ctx.setLineWidth(std::max(0.025 * h, 1.5));
    ctx.strokePath();
    // A darker square outlines the centre, where the four arms meet.
    ctx.beginPath();
    ctx.addLines({{c - e, d - e}, {c + e, d - e}, {c + e, d + e}, {c - e, d + e}});
    ctx.closePath();
    ctx.setStrokeColor(Color::fromHex("#1c1d20"));
    ctx.setLineWidth(std::max(0.018 * h, 1.0));
    ctx.strokePath();
    // Each arrow's tip lies B + L from the centre and its base B - M: with h 45, the up arrow runs
    // from 36 to about 26.35 above the centre.
    const double L = 0.13 * h, B = 0.67 * h, M = 0.65 * L;
    struct Arrow { const char* name; std::vector<Point> pts; };
    const Arrow arrows[] = {
        {"dpad_up", {{c, d - B - L}, {c - L, d - B + M}, {c + L, d - B + M}}},
        {"dpad_down", {{c, d + B + L}, {c - L, d + B - M}, {c + L, d + B - M}}},
        {"dpad_left", {{c - B - L, d}, {c - B + M, d - L}, {c - B + M, d + L}}},
        {"dpad_right", {{c + B + L, d}, {c + B - M, d - L}, {c + B - M, d + L}}},
    };
    for (const auto& a : arrows) {
        ctx.beginPath();
        ctx.addLines(a.pts);
        ctx.closePath();
        // An arrow turns full white while its name is in the active set; only names equal to these
        // strings light an arrow.
        ctx.setFillColor(grey(active_.contains(a.name) ? 1.0 : 0.86, 1));
        ctx.fillPath();
    }
}

// ---- AnalogStickView ----

AnalogStickView::AnalogStickView() = default;

void AnalogStickView::didMake() {
    // The border colours and the knob's colour come from restingLook, which uses knob_ and so runs
    // only after the knob is made.
    setBackgroundColor(grey(0.24, 0.26));
    layer().borderWidth = 3;
    knob_ = View::make();
    knob_->layer().borderWidth = 2;
    knob_->layer().shadowColor = Color::black();
    knob_->layer().shadowOpacity = 0.65;
    knob_->layer().shadowRadius = 4;
    knob_->layer().shadowOffset = {0, 2};
    knob_->setUserInteractionEnabled(false);
    addSubview(knob_);
    restingLook();
}

void AnalogStickView::restingLook() {
    layer().borderColor = grey(0.58, 0.42);
    knob_->setBackgroundColor(grey(0.28, 0.9));
    knob_->layer().borderColor = grey(0.66, 0.58);
    setAlpha(1);
}

void AnalogStickView::layoutSubviews() {
    Control::layoutSubviews();
    const auto b = bounds();
    // The radius comes from the width alone, so the base is round when the view is square.
    layer().cornerRadius = b.width() / 2;
    const double side = 0.58 * b.width();
    knob_->setBounds({0, 0, side, side});
    knob_->layer().cornerRadius = side / 2;
    // During a drag the knob stays where the finger put it; a layout pass only recentres it when
    // no touch is being tracked.
    if (!isTracking()) knob_->setCenter(b.center());
}

void AnalogStickView::cancelHold() {
    if (holdWorkItem_) holdWorkItem_->cancel();
    holdWorkItem_.reset();
}

// Offsets are measured from where the finger lands, not from the centre, so touch-down itself
// reports (0, 0). Any earlier hold timer is cancelled before a new one is posted, so at most one
// is pending.
bool AnalogStickView::beginTracking(const platform::Touch& t, const platform::TouchEvent&) {
    origin_ = t.locationIn(this);
    moved_ = false;
    clickActive_ = false;
    layer().borderColor = grey(0.88, 0.76);
    knob_->setBackgroundColor(grey(0.38, 0.92));
    setAlpha(0.88);
    lightImpact();
    cancelHold();
    std::weak_ptr<AnalogStickView> weak = std::static_pointer_cast<AnalogStickView>(shared_from_this());
    // After kHoldDelay (0.28 s) of a still finger the click becomes a hold: a tap release still
    // pending is sent first so it cannot land after this press, then the press is reported and
    // stays on until finish. The weak capture lets the view go away while the timer is pending.
    holdWorkItem_ = platform::MainLoop::main().postDelayed(platform::Seconds(kHoldDelay), [weak] {
        auto s = weak.lock();
        if (!s || !s->isTracking() || s->moved_) return;
        s->sendPendingTapRelease();
        s->clickActive_ = true;
        if (s->onClick) s->onClick(true);
        mediumImpact();
    });
    if (onChange) onChange({0, 0});
    return true;
}

bool AnalogStickView::continueTracking(const platform::Touch& t, const platform::TouchEvent&) {
    const auto p = t.locationIn(this);
    // The knob is drawn at most R = 0.34 of the width from the centre: on a 100-point stick, a
    // finger 68 points to the right puts the knob 34 points right. The report passes the unclamped
    // offset to stickVector. R > 0 skips the scaling for a zero-width view.
    const double w = bounds().width(), R = 0.34 * w;
    double dx = p.x - origin_.x, dy = p.y - origin_.y;
    const double D = std::hypot(dx, dy);
    if (D > R && R > 0) dx *= R / D, dy *= R / D;
    // moved_ latches for the rest of the touch once the finger passes max(5.5% of the width, 6): 6
    // points on a 100-point stick, 11 on a 200-point one. From then on the hold can no longer
    // fire.
    if (!moved_) moved_ = D > std::max(0.055 * w, 6.0);
    if (moved_) cancelHold();
    knob_->setCenter({bounds().midX() + dx, bounds().midY() + dy});
    if (onChange) onChange(stickVector(p.x - origin_.x, p.y - origin_.y, w));
    return true;
}

// Shared end of lift and cancel. The knob eases back to the centre in 0.16 s, with the closure
// holding its own copies of knob and centre, and the stick reports (0, 0). The click then ends by
// case: after a hold it is released; after a still tap it is pressed now and released kTapRelease
// (0.09 s) later; a touch that moved sends no click.
void AnalogStickView::finish() {
    cancelHold();
    auto knob = knob_;
    const auto centre = bounds().center();
    platform::Animator::shared().animate(0.16, 0, {platform::AnimationCurve::easeOut, false, false},
                                         [knob, centre] { knob->setCenter(centre); });
    if (onChange) onChange({0, 0});
    if (clickActive_) {
        if (onClick) onClick(false);
    } else if (!moved_) {
        // An older tap's release goes out first, so the receiver sees release, press, release
        // rather than a late release cutting the new press short.
        sendPendingTapRelease();
        if (onClick) onClick(true);
        std::weak_ptr<AnalogStickView> weak = std::static_pointer_cast<AnalogStickView>(shared_from_this());
        tapReleaseWorkItem_ = platform::MainLoop::main().postDelayed(platform::Seconds(kTapRelease), [weak] {
            auto s = weak.lock();
            // A null item means sendPendingTapRelease has already sent this release, so it is not
            // sent twice.
            if (!s || !s->tapReleaseWorkItem_) return;
            s->tapReleaseWorkItem_.reset();
            if (s->onClick) s->onClick(false);
        });
    }
    clickActive_ = false;
    restingLook();
}

// Sends the delayed tap release now and cancels its timer; with nothing pending it does nothing.
void AnalogStickView::sendPendingTapRelease() {
    if (!tapReleaseWorkItem_) return;
    tapReleaseWorkItem_->cancel();
    tapReleaseWorkItem_.reset();
    if (onClick) onClick(false);
}

// Brings the stick to rest from any state: it reports releases for a pending tap or a held click,
// then a (0, 0) vector. Knob animations are removed before the knob is set to the centre, so a
// return animation cannot move it afterwards.
void AnalogStickView::reset() {
    cancelHold();
    sendPendingTapRelease();
    if (clickActive_ && onClick) onClick(false);
    clickActive_ = false;
    moved_ = false;
    platform::Animator::shared().removeAllAnimations(knob_.get());
    knob_->setCenter(bounds().center());
    restingLook();
    if (onChange) onChange({0, 0});
}

// ---- AnalogTriggerView ----

AnalogTriggerView::AnalogTriggerView(std::string title) : title_(std::move(title)) {}

// Touch-down already sets and reports a value, so a tap registers before any move.
bool AnalogTriggerView::beginTracking(const platform::Touch& t, const platform::TouchEvent&) {
    updateValue(t.locationIn(this));
    setAlpha(0.78);
    lightImpact();
    return true;
}

bool AnalogTriggerView::continueTracking(const platform::Touch& t, const platform::TouchEvent&) {
    updateValue(t.locationIn(this));
    return true;
}

// Reports on every move, even when the value has not changed; triggerValue also takes the racing
// flag.
void AnalogTriggerView::updateValue(Point p) {
    value_ = triggerValue(p, bounds().size, racing_);
    setNeedsDisplay();
    if (onChange) onChange(value_);
}

void AnalogTriggerView::resetValue() {
    value_ = 0;
    setNeedsDisplay();
    setAlpha(1);
    if (onChange) onChange(0);
}

void AnalogTriggerView::draw(platform::GraphicsContext& ctx, const Rect&) {
    // The racing layout keeps a 20-point footer under the body for the title; H is the body height
    // and never negative.
    const double width = bounds().width(), F = racing_ ? 20 : 0, H = std::max(bounds().height() - F, 0.0);
    // The half-point inset keeps the 1-point border fully inside the bounds.
    const Rect body = Rect{0, 0, width, H}.insetBy(0.5, 0.5);
    ctx.beginPath();
    ctx.addRoundedRect(body, std::min(0.18 * H, 8.0));
    ctx.setFillColor(grey(0.24, 0.7));
    ctx.fillPath();
    ctx.beginPath();
    ctx.addRoundedRect(body, std::min(0.18 * H, 8.0));
    ctx.setStrokeColor(grey(0.64, 0.56));
    ctx.setLineWidth(1);
    ctx.strokePath();
    double x, y, w, h;
    Rect titleRect;
    if (racing_) {
        // In racing, the meter runs along the bottom of the body, 8 points in from each side.
        x = 8, y = H - 25, w = width - 16, h = 17;
    } else {
        const double T = std::min(0.28 * width, 34.0);
        // A title ending in 'R', or exactly "RT", puts the title on the right and the meter on the
        // left, while "LT" stays on the left. The title box is min(28% of the width, 34) wide.
        const bool right = (!title_.empty() && title_.back() == 'R') || title_ == "RT";
        titleRect = right ? Rect{width - T - 6, 0, T, H} : Rect{6, 0, T, H};
        x = right ? 8 : 6 + T + 2;
        y = H / 2 - 8, w = std::max(width - T - 18, 24.0), h = 16;
    }
    // Nine bars share the meter width with 2-point gaps: a 100-point meter gives bars about 9.33
    // wide, and a bar is never under 2.
    const double b = std::max((w - 16) / 9, 2.0);
    for (int i = 1; i <= 9; ++i) {
        const double t = i / 9.0;
        // Bars grow from 36% of the height for the first to the full height for the ninth, all
        // bottom-aligned at y + h.
        const double bh = std::max(h * (0.28 + 0.72 * t), 3.0);
        ctx.beginPath();
        ctx.addRoundedRect({x + (b + 2) * (i - 1), y + h - bh, b, bh}, 1);
        // Bar i lights once value_ reaches i/9 - 0.08: a value of 0.5 lights bars 1 to 5 (5/9 is
        // about 0.556), and 0 lights none.
        ctx.setFillColor(value_ >= t - 0.08 ? grey(1, 1) : grey(0.82, 0.34 + 0.36 * t));
        ctx.fillPath();
    }
    platform::TextStyle style;
    style.alignment = platform::TextAlignment::center;
    if (racing_) {
        style.font = Font::system(11, FontWeight::medium);
        style.color = grey(0.96, 1);
        // Racing titles sit in the footer, just under the body.
        ctx.drawText(title_, style, {0, H + 3, width, 20});
    } else {
        style.font = Font::system(13, FontWeight::medium);
        style.color = grey(0.97, 1);
        // Titles outside racing are centred vertically in their box, using the measured text
        // height.
        const auto size = platform::TextLayout::measure(title_, style, titleRect.width());
        ctx.drawText(title_, style, {titleRect.x(), titleRect.midY() - size.size.height / 2, titleRect.width(), size.size.height});
    }
}

// ---- GyroSteeringView ----

GyroSteeringView::GyroSteeringView() {
    // Only the drawn wheel and caption show; the accessibility label names what a tap does.
    setBackgroundColor(Color::clear());

    setAccessibilityLabel("Center gyro steering");
}

void GyroSteeringView::didMake() {
    // Tap wiring waits for didMake because shared_from_this needs the view to be owned by a
    // shared_ptr; the weak capture keeps the target from holding the view.
    std::weak_ptr<GyroSteeringView> weak = std::static_pointer_cast<GyroSteeringView>(shared_from_this());
    addTarget(platform::ControlEvent::touchUpInside, [weak] {
        if (auto s = weak.lock()) s->centerTapped();
    });
}

void GyroSteeringView::centerTapped() {
    platform::Haptics::shared()->selectionChanged();
    if (onCenter) onCenter();
}

void GyroSteeringView::draw(platform::GraphicsContext& ctx, const Rect&) {
    const double Wv = bounds().width(), Hv = bounds().height();
    // The bottom 30 points are kept for the caption, and the wheel is the largest square above it,
    // centred: a 300 by 230 view gives a 200-point square at x 50.
    const double S = std::min(std::max(Hv - 30, 0.0), Wv);
    const Rect square{Wv / 2 - S / 2, std::max((Hv - 30 - S) / 2, 0.0), S, S};
    const Rect b = square.insetBy(0.08 * S, 0.08 * S);
    const double cx = b.midX(), cy = b.midY();
    constexpr double pi = std::numbers::pi;
    ctx.saveGState();
    ctx.translateBy(cx, cy);
    // Everything up to the matching restore turns about the wheel centre by steeringValue_ times
    // 0.42 pi, so 1 turns it about 75.6 degrees and -1 the same amount the other way; the value is
    // not clamped here.
    ctx.rotateBy(steeringValue_ * pi * 0.42);
    ctx.translateBy(-cx, -cy);
    // A nested save limits the clip to the gradient fill of the rim and leaves the rotation in
    // place.
    ctx.saveGState();
    ctx.beginPath();
    ctx.addEllipse(b);
    ctx.clip();
    ctx.drawLinearGradient({{0, Color::fromHex("#555861")}, {0.62, Color::fromHex("#303238")}, {1, Color::fromHex("#17181b")}},
                           {cx, b.minY()}, {cx, b.maxY()});
    ctx.restoreGState();
    ctx.setStrokeColor(Color::fromHex("#777b84"));
    ctx.setLineWidth(std::max(0.014 * S, 2.0));
    ctx.strokeEllipse(b);
    const double i = std::max(0.095 * b.width(), 10.0);
    const Rect inner = b.insetBy(i, i);
    ctx.setFillColor(Color::fromHex("#08090b"));
    ctx.fillEllipse(inner);
    ctx.setStrokeColor(Color::fromHex("#4d5057"));
    ctx.setLineWidth(std::max(0.006 * S, 1.0));
    ctx.strokeEllipse(inner);
    // Spokes taper from hw on each side at the hub to tw at 94% of the inner radius.
    const double R = 0.94 * inner.width() / 2, hw = 0.55 * 0.12 * b.width(), tw = 0.04 * S;
    ctx.setLineJoin(platform::LineJoin::round);
    // Three spokes 120 degrees apart, at -pi/2, pi/6 and 5pi/6.
    for (double angle : {-pi / 2, pi / 6, 5 * pi / 6}) {
        const double p = angle + pi / 2;
        const std::vector<Point> quad{{cx + hw * std::cos(p), cy + hw * std::sin(p)},
                                      {cx + R * std::cos(angle) + tw * std::cos(p), cy + R * std::sin(angle) + tw * std::sin(p)},
                                      {cx + R * std::cos(angle) - tw * std::cos(p), cy + R * std::sin(angle) - tw * std::sin(p)},
                                      {cx - hw * std::cos(p), cy - hw * std::sin(p)}};
        // Each pass rebuilds the quad: the first fills it and the second strokes a lighter
        // outline.
        for (int pass = 0; pass < 2; ++pass) {
            ctx.beginPath();
            ctx.addLines(quad);
            ctx.closePath();
            if (pass == 0) ctx.setFillColor(Color::fromHex("#303238")), ctx.fillPath();
            else ctx.setStrokeColor(Color::fromHex("#555861")), ctx.setLineWidth(std::max(0.008 * S, 1.0)), ctx.strokePath();
        }
    }
    const double o = 0.12 * b.width();
    auto circle = [&](double r, const char* fill, const char* stroke, double width) {
        const Rect c{cx - r, cy - r, 2 * r, 2 * r};
        ctx.setFillColor(Color::fromHex(fill));
        ctx.fillEllipse(c);
        if (stroke) {
            ctx.setStrokeColor(Color::fromHex(stroke));
            ctx.setLineWidth(width);
            ctx.strokeEllipse(c);
        }
    };
    // The hub is a dark ringed disc, then a lighter inner disc, then a small red centre dot with
    // no outline.
    circle(1.12 * o, "#151619", "#82858d", std::max(0.014 * S, 2.0));
    circle(0.96 * o, "#3e4047", "#6e7179", std::max(0.008 * S, 1.0));
    circle(0.018 * S, "#8d171b", nullptr, 0);
    const double m = std::max(0.035 * S, 4.0);
    ctx.beginPath();
    // The red marker at the top of the rim is drawn while the rotation still applies, so it shows
    // the current angle.
    ctx.addRoundedRect({cx - m / 2, b.minY() + 0.35 * i, m, std::max(0.075 * S, 7.0)}, m / 2);
    ctx.setFillColor(Color::fromHex("#b1272c"));
    ctx.fillPath();
    // Restoring undoes the rotation, so the caption below stays level.
    ctx.restoreGState();
    platform::TextStyle style;
    style.font = Font::system(9, FontWeight::semibold);
    style.color = Color::fromHex("#9799a0");
    style.alignment = platform::TextAlignment::center;
    style.letterSpacing = 0.7;
    ctx.drawText("TILT TO STEER  \u2022  TAP TO RECENTER", style, {0, Hv - 30 + 8, Wv, 20});
}

// ---- ControllerLayoutSwitcher ----

ControllerLayoutSwitcher::ControllerLayoutSwitcher() { setBackgroundColor(Color::clear()); }

// Button tags 0 to 2 are the raw ControllerLayoutMode values, so the titles follow the enum order:
// LANDSCAPE is landscape and RACING is gyro.
void ControllerLayoutSwitcher::didMake() {
    std::weak_ptr<ControllerLayoutSwitcher> weak = std::static_pointer_cast<ControllerLayoutSwitcher>(shared_from_this());
    const char* titles[] = {"LANDSCAPE", "VERTICAL", "RACING"};
    for (int tag = 0; tag < 3; ++tag) {
        auto button = View::make<platform::Button>(platform::ButtonType::system);
        button->setTitle(std::string(titles[tag]));
        button->titleLabel().setFont(Font::system(10, FontWeight::semibold));
        std::string lower = titles[tag];
        // Each accessibility label is the lower-cased title plus " controller layout", for example
        // "racing controller layout".
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        button->setAccessibilityLabel(lower + " controller layout");
        button->addTarget(platform::ControlEvent::touchUpInside, [weak, tag] {
            if (auto s = weak.lock()) s->selected(tag);
        });
        addSubview(button);
        buttons_.push_back(button);
    }
    underline_ = View::make();
    underline_->setBackgroundColor(grey(0.94, 1));
    underline_->layer().cornerRadius = 1;
    addSubview(underline_);
    updateColors();
}

// Each button's index is compared with the mode's raw value; the selected title is near white and
// the others are mid grey.
void ControllerLayoutSwitcher::updateColors() {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setTitleColor(grey(int(i) == int(selectedMode_) ? 0.96 : 0.48, 1));
}

void ControllerLayoutSwitcher::layoutSubviews() {
    View::layoutSubviews();
    // The buttons get equal columns and leave the bottom 4 points free. The underline is 2 points
    // tall, 52% of a column and centred in it: at a width of 300, gyro puts it at x 224, 52 points
    // wide.
    const double w = bounds().width() / double(buttons_.size()), h = bounds().height();
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame({w * double(i), 0, w, h - 4});
    underline_->setFrame({0.24 * w + w * int(selectedMode_), h - 2, 0.52 * w, 2});
}

// Only recolours and asks for layout; the underline moves on the next layoutSubviews.
void ControllerLayoutSwitcher::setSelectedMode(ControllerLayoutMode mode) {
    selectedMode_ = mode;
    updateColors();
    setNeedsLayout();
}

void ControllerLayoutSwitcher::selected(int tag) {
    const auto mode = controllerLayoutModeFromRaw(tag);
    // A tag that maps to no mode, or a tap on the current mode, changes nothing and reports
    // nothing.
    if (!mode || *mode == selectedMode_) return;
    setSelectedMode(*mode);
    if (onSelectionChanged) onSelectionChanged(*mode);
}

} // namespace quorvellan
