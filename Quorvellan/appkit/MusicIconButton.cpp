/*
 * Maps each icon to a spoken label and each style to fixed background, ink, inset, corner-radius
 * and clipping values, then draws the chosen icon as vector paths. The constructor applies the
 * style's background and clipping, while layoutSubviews recomputes the corner radius from the
 * current height, because a pill shape depends on size. Touches and flashFeedback all pass through
 * setHighlighted, which animates alpha; flashFeedback also schedules its own release on the main
 * loop and cancels any release still pending. draw sets the ink colour and inset, then drawIcon
 * sizes every shape from the smaller side of the inset rectangle.
 */
#include "Quorvellan/appkit/MusicIconButton.hpp"

#include "platform/ui/Animation.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using platform::Color;
using platform::GraphicsContext;
using platform::LineCap;
using platform::LineJoin;
using platform::Point;
using platform::Rect;

// Each of the 17 enumerators has its own case returning a string literal, which has static
// storage, so callers may keep the pointer.
const char* accessibilityLabelFor(MusicIcon icon) {
    switch (icon) {
    case MusicIcon::back: return "Back";
    case MusicIcon::close: return "Close lyrics";
    case MusicIcon::collapse: return "Close trackpad";
    case MusicIcon::keyboard: return "Show keyboard";
    case MusicIcon::computer: return "Switch computer";
    case MusicIcon::expand: return "Fullscreen";
    case MusicIcon::heart: return "Favorite";
    case MusicIcon::shuffle: return "Shuffle";
    case MusicIcon::previous: return "Previous track";
    case MusicIcon::play: return "Play";
    case MusicIcon::pause: return "Pause";
    case MusicIcon::next: return "Next track";
    case MusicIcon::repeatOne: return "Repeat";
    case MusicIcon::lyrics: return "Lyrics";
    case MusicIcon::volumeDown: return "Volume down";
    case MusicIcon::mute: return "Mute";
    case MusicIcon::volumeUp: return "Volume up";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// Only primary and keycap get a fill; every other style is transparent, so its icon sits directly
// on whatever lies behind the button.
Color MusicIconButton::backgroundFor(MusicIconButtonStyle s) {
    switch (s) {
    case MusicIconButtonStyle::primary: return Color::fromHex("#f7f7f7");
    case MusicIconButtonStyle::keycap: return Color::fromHex("#1d1d1f");
    default: return Color::clear();
    }
}

// plainRed and primary have their own ink; plain, mini and keycap all fall to the default and draw
// in white.
Color MusicIconButton::inkFor(MusicIconButtonStyle s) {
    switch (s) {
    case MusicIconButtonStyle::plainRed: return Color::fromHex("#e7373d");
    case MusicIconButtonStyle::primary: return Color::black();
    default: return Color::whiteColor();
    }
}

// Padding taken off every side of the drawing rect before the icon is laid out: a 44 by 44 plain
// button draws its icon in a 26 by 26 area, while primary uses the full rect.
double MusicIconButton::insetFor(MusicIconButtonStyle s) {
    switch (s) {
    case MusicIconButtonStyle::plain:
    case MusicIconButtonStyle::plainRed: return 9;
    case MusicIconButtonStyle::primary: return 0;
    case MusicIconButtonStyle::mini: return 4;
    case MusicIconButtonStyle::keycap: return 7;
    }
    return 0;
}

// primary becomes a pill, or a circle when square, with half the height; keycap caps the radius at
// 14, so a 40-high keycap gets 14 rather than 20 and a 20-high one gets 10.
double MusicIconButton::cornerRadiusFor(MusicIconButtonStyle s, double height) {
    switch (s) {
    case MusicIconButtonStyle::primary: return height / 2;
    case MusicIconButtonStyle::keycap: return std::min(height / 2, 14.0);
    default: return 0;
    }
}

// Only the two styles with rounded corners clip, so their fill and icon stay inside those corners.
bool MusicIconButton::clipsFor(MusicIconButtonStyle s) {
    return s == MusicIconButtonStyle::primary || s == MusicIconButtonStyle::keycap;
}

// The corner radius is not set here because the height is not known yet; layoutSubviews applies
// it.
MusicIconButton::MusicIconButton(MusicIcon icon, MusicIconButtonStyle style) : icon_(icon), style_(style) {
    setBackgroundColor(backgroundFor(style));
    layer().borderColor = Color::clear();
    layer().borderWidth = 0;
    setClipsToBounds(clipsFor(style));
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(platform::AccessibilityTraits::button);
    updateAccessibilityLabel();
    // The callback is read when the finger lifts, so owners may set or replace it at any time.
    addTarget(platform::ControlEvent::touchUpInside, [this] {
        if (onTouchUpInside) onTouchUpInside();
    });
}

void MusicIconButton::updateAccessibilityLabel() { setAccessibilityLabel(accessibilityLabelFor(icon_)); }

// Runs on every layout pass, so the radius follows height changes, and masksToBounds is kept in
// line with the style.
void MusicIconButton::layoutSubviews() {
    View::layoutSubviews();
    layer().cornerRadius = cornerRadiusFor(style_, bounds().height());
    layer().masksToBounds = clipsFor(style_);
}

// beginFromCurrentState lets a release interrupt a press halfway without a jump, and the
// in-duration of 0.06 s against 0.18 s out makes a press show at once. The state is read once,
// before animating, so the block applies the value current at the time of the call.
void MusicIconButton::runHighlightAnimation() {
    platform::AnimationOptions options;
    options.curve = platform::AnimationCurve::easeOut;
    options.beginFromCurrentState = true;
    options.allowUserInteraction = true;
    const bool on = isHighlighted();
    platform::Animator::shared().animate(on ? kHighlightInDuration : kHighlightOutDuration, 0, options, [this, on] {
        // Background and transform are reset to the style's values on each call, so a change made
        // to them elsewhere is undone by the next highlight change.
        setBackgroundColor(backgroundFor(style_));
        setAlpha(on ? 0.48 : 1.0);
        setTransform(platform::AffineTransform::identity());
        setNeedsDisplay();
    });
}

void MusicIconButton::setHighlighted(bool highlighted) {
    // Base class first, so that isHighlighted() inside runHighlightAnimation reads the new value.
    Control::setHighlighted(highlighted);
    runHighlightAnimation();
}

// Highlights now and clears it kFlashRelease (0.14 s) later. Cancelling an earlier pending release
// means rapid repeats keep the highlight until 0.14 s after the last call. The closure holds only
// a weak reference, so a destroyed button is not kept alive and its release does nothing.
void MusicIconButton::flashFeedback() {
    setHighlighted(true);
    if (flashRelease_) flashRelease_->cancel();
    std::weak_ptr<platform::LayoutItem> weak = weak_from_this();
    flashRelease_ = platform::MainLoop::main().postDelayed(platform::Seconds(kFlashRelease), [weak] {
        auto self = std::static_pointer_cast<MusicIconButton>(weak.lock());
        if (!self) return;
        self->setHighlighted(false);
    });
}

// The highlight is set before the actions go out, so targets see the button already highlighted.
void MusicIconButton::touchDown() {
    setHighlighted(true);
    sendActions(platform::ControlEvent::touchDown);
}

// Only touchUpInside reaches onTouchUpInside, through the target added in the constructor; an
// outside release just clears the highlight.
void MusicIconButton::touchUp(bool inside) {
    setHighlighted(false);
    sendActions(inside ? platform::ControlEvent::touchUpInside : platform::ControlEvent::touchUpOutside);
}

void MusicIconButton::touchCancel() {
    setHighlighted(false);
    sendActions(platform::ControlEvent::touchCancel);
}

// Stroke and fill both take the ink, so drawIcon never sets a colour itself; a plain button with
// rect 0,0,44,44 passes 9,9,26,26 on.
void MusicIconButton::draw(GraphicsContext& ctx, const Rect& rect) {
    const Color ink = inkFor(style_);
    ctx.setStrokeColor(ink);
    ctx.setFillColor(ink);
    const double inset = insetFor(style_);
    drawIcon(ctx, rect.insetBy(inset, inset));
}

namespace {

// Bundles line settings and path building over a borrowed context; it holds a reference, so it
// must not outlive the context.
struct Pen {
    GraphicsContext& ctx;
    // Starts a new path, so anything built and not yet stroked or filled is dropped.
    void begin(double width, bool roundJoins, LineCap cap = LineCap::round) {
        ctx.beginPath();
        ctx.setLineWidth(width);
        ctx.setLineCap(cap);
        ctx.setLineJoin(roundJoins ? LineJoin::round : LineJoin::miter);
    }
    // The first point moves and the rest connect, so each call starts its own subpath, and all of
    // them are drawn together by the next stroke().
    void polyline(std::initializer_list<Point> pts) {
        bool first = true;
        for (const Point& p : pts) {
            first ? ctx.moveTo(p) : ctx.addLineTo(p);
            first = false;
        }
    }
    void stroke() { ctx.strokePath(); }
    void fill() { ctx.fillPath(); }
    // An arrowhead opening away from the tip: (x - 4d, y - 4), tip, (x - 4d, y + 4).
    void arrowhead(Point tip, double direction) {
        // Begins its own path, so it must come after the shaft has been stroked, or the shaft
        // would be lost.
        begin(1.2, true);
        polyline({{tip.x - 4 * direction, tip.y - 4}, tip, {tip.x - 4 * direction, tip.y + 4}});
        stroke();
    }
};

} // namespace

// Every size is a fraction of m, the smaller side of A, so icons keep their proportions in buttons
// that are not square. area(a, b) insets by a*m across and b*m down; for a 26 by 26 A, m is 26 and
// area(0.31, 0.26) insets by 8.06 and 6.76.
void MusicIconButton::drawIcon(GraphicsContext& ctx, const Rect& A) {
    const double m = std::min(A.width(), A.height());
    const Point C = A.center();
    const double x = C.x, y = C.y;
    auto area = [&](double a, double b) { return A.insetBy(a * m, b * m); };
    Pen pen{ctx};

    switch (icon_) {
    case MusicIcon::back: {
        // A chevron from the top right to the middle left and back to the bottom right.
        Rect R = area(0.31, 0.26);
        pen.begin(1.4, true);
        pen.polyline({{R.maxX(), R.minY()}, {R.minX(), R.midY()}, {R.maxX(), R.maxY()}});
        pen.stroke();
        break;
    }
    case MusicIcon::close: {
        Rect R = area(0.29, 0.29);
        // Two crossing diagonals, stroked together with miter joins.
        pen.begin(1.6, false);
        pen.polyline({{R.minX(), R.minY()}, {R.maxX(), R.maxY()}});
        pen.polyline({{R.maxX(), R.minY()}, {R.minX(), R.maxY()}});
        pen.stroke();
        break;
    }
    case MusicIcon::collapse: {
        Rect R = area(0.27, 0.34);
        pen.begin(1.8, true);
        pen.polyline({{R.minX(), R.minY()}, {R.midX(), R.maxY()}, {R.maxX(), R.minY()}});
        pen.stroke();
        break;
    }
    // The outline is stroked first, then a fresh path of keys is filled: two rows of five keys at
    // 24% and 47% of the height, each 10% wide on a 16% step, so the fifth ends at 0.86 of the
    // width, and a space bar 46% wide at 72%.
    case MusicIcon::keyboard: {
        Rect R = area(0.18, 0.24);
        const double w = R.width(), h = R.height();
        pen.begin(1.35, false);
        ctx.addRoundedRect(R, 0.12 * h);
        pen.stroke();
        ctx.beginPath();
        for (double rowY : {R.minY() + 0.24 * h, R.minY() + 0.47 * h})
            for (int i = 0; i < 5; ++i)
                ctx.addRoundedRect({R.minX() + 0.12 * w + i * 0.16 * w, rowY, 0.10 * w, 0.12 * h}, 1);
        ctx.addRoundedRect({R.minX() + 0.27 * w, R.minY() + 0.72 * h, 0.46 * w, 0.12 * h}, 1);
        pen.fill();
        break;
    }
    // A screen 70% of the height, a stand from its bottom edge down to 1.4 above R's bottom, and a
    // base inset 31% from each side.
    case MusicIcon::computer: {
        Rect R = area(0.16, 0.20);
        const double w = R.width(), h = R.height();
        pen.begin(1.4, false);
        ctx.addRoundedRect({R.minX(), R.minY(), w, 0.7 * h}, 0.08 * h);
        pen.stroke();
        pen.begin(1.4, false);
        pen.polyline({{R.midX(), R.minY() + 0.7 * h}, {R.midX(), R.maxY() - 1.4}});
        pen.polyline({{R.minX() + 0.31 * w, R.maxY() - 1.4}, {R.maxX() - 0.31 * w, R.maxY() - 1.4}});
        pen.stroke();
        break;
    }
    // Four corner brackets, each leg L long (34% of R's smaller side), drawn with square caps.
    case MusicIcon::expand: {
        Rect R = area(0.27, 0.27);
        const double L = 0.34 * std::min(R.width(), R.height());
        pen.begin(1.2, false, LineCap::square);
        pen.polyline({{R.minX(), R.minY() + L}, {R.minX(), R.minY()}, {R.minX() + L, R.minY()}});
        pen.polyline({{R.maxX() - L, R.minY()}, {R.maxX(), R.minY()}, {R.maxX(), R.minY() + L}});
        pen.polyline({{R.minX(), R.maxY() - L}, {R.minX(), R.maxY()}, {R.minX() + L, R.maxY()}});
        pen.polyline({{R.maxX() - L, R.maxY()}, {R.maxX(), R.maxY()}, {R.maxX(), R.maxY() - L}});
        pen.stroke();
        break;
    }
    case MusicIcon::heart: {
        // Four Béziers run from the bottom point round the left lobe to the notch at y - 0.22s,
        // then mirror through the right lobe back to the point.
        const double s = 0.54 * m;
        ctx.beginPath();
        ctx.moveTo({x, y + 0.34 * s});
        ctx.addCurveTo({x - 0.28 * s, y + 0.12 * s}, {x - 0.52 * s, y + 0.02 * s}, {x - 0.5 * s, y - 0.12 * s});
        ctx.addCurveTo({x - 0.47 * s, y - 0.42 * s}, {x - 0.1 * s, y - 0.4 * s}, {x, y - 0.22 * s});
        ctx.addCurveTo({x + 0.1 * s, y - 0.4 * s}, {x + 0.47 * s, y - 0.42 * s}, {x + 0.5 * s, y - 0.12 * s});
        ctx.addCurveTo({x + 0.52 * s, y + 0.02 * s}, {x + 0.28 * s, y + 0.12 * s}, {x, y + 0.34 * s});
        ctx.closePath();
        pen.fill();
        break;
    }
    case MusicIcon::shuffle: {
        // Two crossing curves end 5 short of the right edge, and arrowheads reach from maxX - 4 to
        // their tips at maxX.
        Rect R = area(0.17, 0.25);
        const double w = R.width(), h = R.height();
        pen.begin(1.4, true);
        ctx.moveTo({R.minX(), R.minY() + 0.25 * h});
        // The first control point is 0.85 times the mid x itself, as the icon was drawn.
        ctx.addCurveTo({0.85 * R.midX(), R.minY() + 0.25 * h}, {R.midX(), R.maxY() - 0.25 * h},
                       {R.maxX() - 5, R.maxY() - 0.25 * h});
        ctx.moveTo({R.minX(), R.maxY() - 0.2 * h});
        ctx.addLineTo({R.minX() + 0.22 * w, R.maxY() - 0.2 * h});
        ctx.addCurveTo({R.midX(), R.maxY() - 0.2 * h}, {R.midX(), R.minY() + 0.24 * h}, {R.maxX() - 5, R.minY() + 0.24 * h});
        pen.stroke();
        pen.arrowhead({R.maxX(), R.maxY() - 0.25 * h}, 1);
        pen.arrowhead({R.maxX(), R.minY() + 0.24 * h}, 1);
        break;
    }
    case MusicIcon::previous: {
        // A 2-wide bar on the left and a triangle pointing left, filled as one path; next is the
        // mirror image.
        const double s = 0.46 * m;
        ctx.beginPath();
        ctx.addRect({x - 0.55 * s, y - 0.48 * s, 2, 0.96 * s});
        ctx.addLines({{x + 0.38 * s, y - 0.5 * s}, {x + 0.38 * s, y + 0.5 * s}, {x - 0.36 * s, y}});
        ctx.closePath();
        pen.fill();
        break;
    }
    case MusicIcon::play: {
        // The triangle spans x - 0.36s to x + 0.44s, and mini draws it a little larger for its
        // size.
        const double s = (style_ == MusicIconButtonStyle::mini ? 0.36 : 0.34) * m;
        ctx.beginPath();
        ctx.addLines({{x - 0.36 * s, y - 0.48 * s}, {x - 0.36 * s, y + 0.48 * s}, {x + 0.44 * s, y}});
        ctx.closePath();
        pen.fill();
        break;
    }
    case MusicIcon::pause: {
        const double s = 0.34 * m;
        // Bars are at least 3 wide: for m = 26, s is 8.84 and 0.24s is about 2.12, so 3 is used.
        const double bw = std::max(0.24 * s, 3.0);
        ctx.beginPath();
        ctx.addRoundedRect({x - 0.34 * s, y - 0.48 * s, bw, 0.96 * s}, 1);
        ctx.addRoundedRect({x + 0.12 * s, y - 0.48 * s, bw, 0.96 * s}, 1);
        pen.fill();
        break;
    }
    case MusicIcon::next: {
        const double s = 0.46 * m;
        ctx.beginPath();
        ctx.addRect({x + 0.52 * s, y - 0.48 * s, 2, 0.96 * s});
        ctx.addLines({{x - 0.38 * s, y - 0.5 * s}, {x - 0.38 * s, y + 0.5 * s}, {x + 0.36 * s, y}});
        ctx.closePath();
        pen.fill();
        break;
    }
    case MusicIcon::repeatOne: {
        // Two lines at 28% from the top and from the bottom, the top one pointing right and the
        // bottom one pointing left; each stops 4 short of its tip, where the arrowhead's legs
        // begin.
        Rect R = area(0.15, 0.25);
        const double h = R.height();
        const double y1 = R.minY() + 0.28 * h, y2 = R.maxY() - 0.28 * h;
        pen.begin(1.4, true);
        pen.polyline({{R.minX() + 3, y1}, {R.maxX() - 4, y1}});
        pen.polyline({{R.maxX() - 3, y2}, {R.minX() + 4, y2}});
        pen.stroke();
        pen.arrowhead({R.maxX(), y1}, 1);
        pen.arrowhead({R.minX(), y2}, -1);
        break;
    }
    case MusicIcon::lyrics: {
        // Three lines: the middle one starts 12% in from the left, and the bottom one stops 18%
        // short of the right.
        Rect R = area(0.20, 0.24);
        const double w = R.width();
        pen.begin(1.5, false);
        pen.polyline({{R.minX(), R.minY()}, {R.maxX(), R.minY()}});
        pen.polyline({{R.minX() + 0.12 * w, R.midY()}, {R.maxX(), R.midY()}});
        pen.polyline({{R.minX(), R.maxY()}, {R.maxX() - 0.18 * w, R.maxY()}});
        pen.stroke();
        break;
    }
    // All three share one speaker body and differ only in the waves and the cross drawn after it.
    case MusicIcon::volumeDown:
    case MusicIcon::mute:
    case MusicIcon::volumeUp: {
        const double s = 0.64 * m;
        ctx.beginPath();
        ctx.addLines({{x - 0.52 * s, y - 0.16 * s},
                      {x - 0.28 * s, y - 0.16 * s},
                      {x + 0.02 * s, y - 0.4 * s},
                      {x + 0.02 * s, y + 0.4 * s},
                      {x - 0.28 * s, y + 0.16 * s},
                      {x - 0.52 * s, y + 0.16 * s}});
        ctx.closePath();
        pen.fill();
        // volumeUp gets 2 waves, volumeDown 1 and mute none; the radii are 0.34s and then 0.52s.
        const int waves = icon_ == MusicIcon::volumeUp ? 2 : icon_ == MusicIcon::volumeDown ? 1 : 0;
        for (int i = 0; i < waves; ++i) {
            // Clockwise on screen from upper right to lower right: the short arc facing right.
            pen.begin(1.7, false);
            ctx.addArc({x + 0.02 * s, y}, (0.34 + 0.18 * i) * s, -0.23 * M_PI, 0.23 * M_PI, true);
            pen.stroke();
        }
        // The cross sits to the right of the speaker, 0.3s wide, in a heavier 2-point line.
        if (icon_ == MusicIcon::mute) {
            pen.begin(2, false);
            pen.polyline({{x + 0.24 * s, y - 0.3 * s}, {x + 0.54 * s, y + 0.3 * s}});
            pen.polyline({{x + 0.54 * s, y - 0.3 * s}, {x + 0.24 * s, y + 0.3 * s}});
            pen.stroke();
        }
        break;
    }
    }
}

} // namespace quorvellan
