/*
 * Checks the music icon button using a virtual-clock main loop and offscreen rendering. It covers
 * the accessibility label for each icon, and the background, corner radius and clipping each style
 * sets after layout. It also covers the dim-and-restore alpha animation for direct touches,
 * scripted fingers and flashFeedback, and that a pending flash release does not keep the button
 * alive. Time moves only when a test advances the loop, so alpha can be sampled mid-animation.
 * Rendering tests save a PNG artifact and sample pixels at points derived from the icon area: ink
 * where each figure must be, none nearby.
 */
#include "Quorvellan/appkit/MusicIconButton.hpp"

#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace quorvellan {
namespace {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;

// Places each written image in the musiciconbutton artifact group.
std::string buildPath(const std::string& name) { return qvtest::artifactPath(name, "musiciconbutton"); }

struct ButtonFixture : ::testing::Test {
    // Each test gets a fresh main loop on its own virtual clock. loop is kept to advance time,
    // which drives every alpha animation below.
    void SetUp() override {
        clock = std::make_shared<platform::VirtualClock>();
        loop = &platform::MainLoop::installForTesting(clock);
    }
    std::shared_ptr<platform::VirtualClock> clock;
    platform::MainLoop* loop = nullptr;
};

const MusicIcon kAllIcons[] = {
    MusicIcon::back,     MusicIcon::close,  MusicIcon::collapse, MusicIcon::keyboard,  MusicIcon::computer,
    MusicIcon::expand,   MusicIcon::heart,  MusicIcon::shuffle,  MusicIcon::previous,  MusicIcon::play,
    MusicIcon::pause,    MusicIcon::next,   MusicIcon::repeatOne, MusicIcon::lyrics,   MusicIcon::volumeDown,
    MusicIcon::mute,     MusicIcon::volumeUp,
};

// Each icon maps to a fixed label, and every button is an accessibility element. setIcon alone
// leaves the label unchanged, so play turned to pause still reads Play until
// updateAccessibilityLabel is called.
TEST_F(ButtonFixture, AccessibilityLabelsFollowTheIcon) {
    const std::pair<MusicIcon, const char*> table[] = {
        {MusicIcon::back, "Back"},           {MusicIcon::close, "Close lyrics"},  {MusicIcon::collapse, "Close trackpad"},
        {MusicIcon::keyboard, "Show keyboard"}, {MusicIcon::computer, "Switch computer"}, {MusicIcon::expand, "Fullscreen"},
        {MusicIcon::heart, "Favorite"},      {MusicIcon::shuffle, "Shuffle"},     {MusicIcon::previous, "Previous track"},
        {MusicIcon::play, "Play"},           {MusicIcon::pause, "Pause"},         {MusicIcon::next, "Next track"},
        {MusicIcon::repeatOne, "Repeat"},    {MusicIcon::lyrics, "Lyrics"},       {MusicIcon::volumeDown, "Volume down"},
        {MusicIcon::mute, "Mute"},           {MusicIcon::volumeUp, "Volume up"},
    };
    for (auto [icon, label] : table) {
        auto b = platform::View::make<MusicIconButton>(icon, MusicIconButtonStyle::plain);
        EXPECT_EQ(b->accessibilityLabel(), label);
        EXPECT_TRUE(b->isAccessibilityElement());
    }
    auto b = platform::View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::primary);
    b->setIcon(MusicIcon::pause);
    EXPECT_EQ(b->accessibilityLabel(), "Play");
    b->updateAccessibilityLabel();
    EXPECT_EQ(b->accessibilityLabel(), "Pause");
}

// Plain, plainRed and mini draw no background and no rounding. Primary rounds to half its height,
// 22 at 44, which makes a circle. Keycap uses 14 at height 40 but 10 at height 20, half the height
// when that is smaller. Both of these clip. Width is set to 1.5 times the height, so a radius that
// followed the width would show up.
TEST_F(ButtonFixture, StylesSetBackgroundCornersAndClipping) {
    struct Case {
        MusicIconButtonStyle style;
        double height;
        double radius;
        bool clips;
        Color background;
    };
    const Case cases[] = {
        {MusicIconButtonStyle::plain, 44, 0, false, Color::clear()},
        {MusicIconButtonStyle::plainRed, 44, 0, false, Color::clear()},
        {MusicIconButtonStyle::mini, 30, 0, false, Color::clear()},
        {MusicIconButtonStyle::primary, 44, 22, true, Color::fromHex("#f7f7f7")},
        {MusicIconButtonStyle::keycap, 40, 14, true, Color::fromHex("#1d1d1f")},
        {MusicIconButtonStyle::keycap, 20, 10, true, Color::fromHex("#1d1d1f")},
    };
    for (const auto& c : cases) {
        auto w = platform::View::make<platform::Window>();
        auto b = platform::View::make<MusicIconButton>(MusicIcon::play, c.style);
        // Buttons come ready for Auto Layout before any constraint is added.
        EXPECT_FALSE(b->translatesAutoresizingMaskIntoConstraints());
        EXPECT_EQ(b->backgroundColor(), c.background);
        EXPECT_EQ(b->layer().borderWidth, 0);
        w->addSubview(b);
        platform::LayoutConstraint::activate({b->widthAnchor().constraintEqualToConstant(c.height * 1.5),
                                              b->heightAnchor().constraintEqualToConstant(c.height),
                                              b->leadingAnchor().constraintEqualTo(w->leadingAnchor()),
                                              b->topAnchor().constraintEqualTo(w->topAnchor())});
        // Corner radius depends on the laid-out height, so it is checked only after layout.
        w->layoutIfNeeded();
        EXPECT_EQ(b->layer().cornerRadius, c.radius) << int(c.style) << " " << c.height;
        EXPECT_EQ(b->clipsToBounds(), c.clips);
    }
}

// touchDown highlights at once, and the presentation alpha moves toward 0.48: part way at 0.03 s
// and exactly 0.48 at 0.06 s. A release inside fires onTouchUpInside once and removes the
// highlight. Alpha then returns to 1 over 0.18 s: part way at 0.1 s and exactly 1 at 0.18 s.
TEST_F(ButtonFixture, HoldingDimsWithin60msAndReleasingRestoresOver180ms) {
    auto b = platform::View::make<MusicIconButton>(MusicIcon::next, MusicIconButtonStyle::plain);
    int taps = 0;
    b->onTouchUpInside = [&] { ++taps; };
    b->touchDown();
    EXPECT_TRUE(b->isHighlighted());
    loop->advance(platform::Seconds(0.03));
    EXPECT_GT(b->presentationAlpha(), 0.48);
    EXPECT_LT(b->presentationAlpha(), 1.0);
    loop->advance(platform::Seconds(0.03));
    EXPECT_DOUBLE_EQ(b->presentationAlpha(), 0.48);
    b->touchUp(true);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(b->isHighlighted());
    loop->advance(platform::Seconds(0.1));
    EXPECT_GT(b->presentationAlpha(), 0.48);
    EXPECT_LT(b->presentationAlpha(), 1.0);
    loop->advance(platform::Seconds(0.08));
    EXPECT_DOUBLE_EQ(b->presentationAlpha(), 1.0);
    // Released outside: no tap.
    b->touchDown();
    b->touchUp(false);
    EXPECT_EQ(taps, 1);
}

// The button spans x 20 to 64. Lifting at x 120, 56 points past its right edge, still fires, while
// lifting at 300,300 does not. The onTouchUpInside callback and the added touchUpInside target
// fire the same number of times in each case.
TEST_F(ButtonFixture, AFingerHighlightsWhilePressedAndFiresOnLiftingInside) {
    struct Case {
        Point lift;
        int taps;
    };
    // Lifting within the drag margin still counts as inside; far away it does not.
    const Case cases[] = {{{40, 40}, 1}, {{120, 40}, 1}, {{300, 300}, 0}};
    for (const Case& c : cases) {
        auto w = platform::View::make<platform::Window>();
        w->setFrame({0, 0, 400, 400});
        auto b = platform::View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::primary);
        b->setTranslatesAutoresizingMaskIntoConstraints(true);
        b->setFrame({20, 20, 44, 44});
        w->addSubview(b);
        int taps = 0, targets = 0;
        b->onTouchUpInside = [&] { ++taps; };
        b->addTarget(platform::ControlEvent::touchUpInside, [&] { ++targets; });
        // The script drives the window's touch handling, so hit testing, not a direct call,
        // decides which button is pressed.
        platform::testing::TouchScript s(*w);
        s.down(1, {40, 40});
        EXPECT_TRUE(b->isHighlighted());
        // 0.1 s is past the 0.06 s dim, and the later 0.2 s wait is past the 0.18 s restore.
        s.wait(0.1);
        EXPECT_DOUBLE_EQ(b->presentationAlpha(), 0.48);
        s.move(1, c.lift).up(1);
        EXPECT_FALSE(b->isHighlighted());
        EXPECT_EQ(taps, c.taps) << c.lift.x;
        EXPECT_EQ(targets, c.taps);
        s.wait(0.2);
        EXPECT_DOUBLE_EQ(b->presentationAlpha(), 1.0);
    }
}

// flashFeedback acts like a short press with no touch. Alpha reaches 0.48 by 0.06 s while the
// button is highlighted. The release begins at 0.14 s, dropping the highlight with the model alpha
// already at 1. The presentation alpha then climbs for 0.18 s: still below 1 at 0.23 s and exactly
// 1 at 0.32 s.
TEST_F(ButtonFixture, FlashFeedbackDimsAndReturnsWithoutATouch) {
    auto b = platform::View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::primary);
    b->flashFeedback();
    loop->advance(platform::Seconds(0.06));
    EXPECT_DOUBLE_EQ(b->presentationAlpha(), 0.48);
    EXPECT_TRUE(b->isHighlighted());
    loop->advance(platform::Seconds(0.08)); // 0.14 s: the release starts
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_DOUBLE_EQ(b->alpha(), 1.0);
    loop->advance(platform::Seconds(0.09));
    EXPECT_LT(b->presentationAlpha(), 1.0);
    loop->advance(platform::Seconds(0.09)); // 0.14 + 0.18
    EXPECT_DOUBLE_EQ(b->presentationAlpha(), 1.0);
}

// The button's last strong reference ends with the block while its flash release is still pending.
// Expiry shows the pending work holds no strong reference, and advancing 0.5 s past the release
// must then run with no button present.
TEST_F(ButtonFixture, FlashReleaseDoesNotKeepTheButtonAlive) {
    std::weak_ptr<platform::LayoutItem> weak;
    {
        auto b = platform::View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::primary);
        weak = b->weak_from_this();
        b->flashFeedback();
    }
    EXPECT_TRUE(weak.expired());
    loop->advance(platform::Seconds(0.5)); // the pending release finds nothing to do
}

// Pixel probes in icon-area terms: each figure's defining points have ink, a nearby empty spot
// has none. Coordinates come from the area rectangle A of a plain button (inset 9).
struct Probe {
    // The figure whose drawing is checked.
    MusicIcon icon;
    // Maps the icon area to sample points, each paired with whether it must be inked.
    std::function<std::vector<std::pair<Point, bool>>(const Rect& A)> points;
};

// Insets by fractions of the area's shorter side, so a figure keeps its proportions in a
// non-square area. For the 26-point area of a 44-point button, insetArea(A, 0.31, 0.26) insets
// about 8.06 horizontally and 6.76 vertically.
Rect insetArea(const Rect& A, double a, double b) {
    double m = std::min(A.width(), A.height());
    return A.insetBy(a * m, b * m);
}

std::vector<Probe> probes() {
    // Returns the area's centre and a figure size s equal to k times its shorter side. Play's k of
    // 0.34 gives an s of about 8.84 in a 26-point area.
    auto centre = [](const Rect& A, double k) {
        return std::make_tuple(A.midX(), A.midY(), k * std::min(A.width(), A.height()));
    };
    return {
        {MusicIcon::back, [](const Rect& A) {
             // Ink at the left point and on the stroke midway between the top and the centre, none
             // near the right edge at mid-height.
             Rect R = insetArea(A, 0.31, 0.26);
             return std::vector<std::pair<Point, bool>>{{{R.minX() + 0.5, R.midY()}, true},
                                                        {{R.midX(), (R.minY() + R.midY()) / 2}, true},
                                                        {{R.maxX() - 1, R.midY()}, false}};
         }},
        {MusicIcon::close, [](const Rect& A) {
             // The centre and the top-left corner are inked, while the midpoint of the top edge is
             // empty.
             Rect R = insetArea(A, 0.29, 0.29);
             return std::vector<std::pair<Point, bool>>{{{R.midX(), R.midY()}, true}, {{R.midX(), R.minY() + 1}, false},
                                                        {{R.minX() + 1, R.minY() + 1}, true}};
         }},
        {MusicIcon::collapse, [](const Rect& A) {
             // Ink along the bottom edge at the middle, none at the top middle.
             Rect R = insetArea(A, 0.27, 0.34);
             return std::vector<std::pair<Point, bool>>{{{R.midX(), R.maxY() - 0.5}, true}, {{R.midX(), R.minY() + 1}, false}};
         }},
        {MusicIcon::keyboard, [](const Rect& A) {
             // Samples use fractions of the inset rectangle. The left edge, a point in the upper
             // part and a point low in the middle are inked. A gap lies just below the upper
             // point, at 0.415 of the height.
             Rect R = insetArea(A, 0.18, 0.24);
             double w = R.width(), h = R.height();
             return std::vector<std::pair<Point, bool>>{{{R.minX(), R.midY()}, true},
                                                        {{R.minX() + 0.17 * w, R.minY() + 0.30 * h}, true},
                                                        {{R.midX(), R.minY() + 0.78 * h}, true},
                                                        {{R.minX() + 0.17 * w, R.minY() + 0.415 * h}, false}};
         }},
        {MusicIcon::computer, [](const Rect& A) {
             // Ink at the top middle, at 0.85 of the height and 1.4 points above the bottom. Empty
             // at 0.35 of the height.
             Rect R = insetArea(A, 0.16, 0.20);
             double h = R.height();
             return std::vector<std::pair<Point, bool>>{{{R.midX(), R.minY()}, true},
                                                        {{R.midX(), R.minY() + 0.85 * h}, true},
                                                        {{R.midX(), R.maxY() - 1.4}, true},
                                                        {{R.midX(), R.minY() + 0.35 * h}, false}};
         }},
        {MusicIcon::expand, [](const Rect& A) {
             // Two opposite corners are inked; the centre and the top middle are empty.
             Rect R = insetArea(A, 0.27, 0.27);
             return std::vector<std::pair<Point, bool>>{{{R.minX(), R.minY()}, true}, {{R.maxX(), R.maxY()}, true},
                                                        {{R.midX(), R.midY()}, false}, {{R.midX(), R.minY()}, false}};
         }},
        {MusicIcon::heart, [centre](const Rect& A) {
             // Ink at the centre and up and to the left of it. Empty directly above the centre at
             // 0.34 s and below it at 0.45 s.
             auto [x, y, s] = centre(A, 0.54);
             return std::vector<std::pair<Point, bool>>{{{x, y}, true}, {{x - 0.25 * s, y - 0.2 * s}, true},
                                                        {{x, y - 0.34 * s}, false}, {{x, y + 0.45 * s}, false}};
         }},
        {MusicIcon::shuffle, [](const Rect& A) {
             // Ink near the right edge a quarter from the bottom and 0.24 from the top, and near
             // the left edge a quarter from the top. The left edge's middle is empty.
             Rect R = insetArea(A, 0.17, 0.25);
             double h = R.height();
             return std::vector<std::pair<Point, bool>>{{{R.maxX() - 0.5, R.maxY() - 0.25 * h}, true},
                                                        {{R.maxX() - 0.5, R.minY() + 0.24 * h}, true},
                                                        {{R.minX() + 0.5, R.minY() + 0.25 * h}, true},
                                                        {{R.minX() + 1, R.midY()}, false}};
         }},
        {MusicIcon::previous, [centre](const Rect& A) {
             // Ink left of the centre and at it, empty past 0.38 s to the right. next mirrors
             // this.
             auto [x, y, s] = centre(A, 0.46);
             return std::vector<std::pair<Point, bool>>{{{x - 0.55 * s + 1, y}, true}, {{x, y}, true},
                                                        {{x + 0.38 * s + 2, y}, false}};
         }},
        {MusicIcon::play, [centre](const Rect& A) {
             // Ink at the centre, nothing 2 points beyond 0.44 s to the right or 0.36 s to the
             // left, so the figure's width is bounded on both sides.
             auto [x, y, s] = centre(A, 0.34);
             return std::vector<std::pair<Point, bool>>{{{x, y}, true}, {{x + 0.44 * s + 2, y}, false},
                                                        {{x - 0.36 * s - 2, y}, false}};
         }},
        {MusicIcon::pause, [centre](const Rect& A) {
             // Ink at x - 0.34 s and at x + 0.12 s, nothing 2 points above 0.48 s from the centre.
             auto [x, y, s] = centre(A, 0.34);
             return std::vector<std::pair<Point, bool>>{{{x - 0.34 * s + 1, y}, true}, {{x + 0.12 * s + 1.5, y}, true},
                                                        {{x, y - 0.48 * s - 2}, false}};
         }},
        {MusicIcon::next, [centre](const Rect& A) {
             auto [x, y, s] = centre(A, 0.46);
             return std::vector<std::pair<Point, bool>>{{{x + 0.52 * s + 1, y}, true}, {{x, y}, true},
                                                        {{x - 0.38 * s - 2, y}, false}};
         }},
        {MusicIcon::repeatOne, [](const Rect& A) {
             // Ink on the middle column at 0.28 of the height from the top and from the bottom,
             // and at the right edge. The exact centre is empty.
             Rect R = insetArea(A, 0.15, 0.25);
             double h = R.height();
             return std::vector<std::pair<Point, bool>>{{{R.midX(), R.minY() + 0.28 * h}, true},
                                                        {{R.midX(), R.maxY() - 0.28 * h}, true},
                                                        {{R.maxX() - 0.5, R.minY() + 0.28 * h}, true},
                                                        {{R.midX(), R.midY()}, false}};
         }},
        {MusicIcon::lyrics, [](const Rect& A) {
             // Top middle and centre are inked. The midpoint of the left edge and the bottom-right
             // corner are empty.
             Rect R = insetArea(A, 0.20, 0.24);
             return std::vector<std::pair<Point, bool>>{{{R.midX(), R.minY()}, true}, {{R.midX(), R.midY()}, true},
                                                        {{R.minX(), R.midY()}, false},
                                                        {{R.maxX() - 1, R.maxY()}, false}};
         }},
        {MusicIcon::volumeDown, [centre](const Rect& A) {
             // The three volume figures share s = 0.64 of the shorter side and an inked left point
             // at -0.4 s. volumeDown has ink at +0.36 s but none at +0.54 s, which volumeUp inks.
             // That single point tells the two apart.
             auto [x, y, s] = centre(A, 0.64);
             return std::vector<std::pair<Point, bool>>{{{x - 0.4 * s, y}, true}, {{x + 0.36 * s, y}, true},
                                                        {{x + 0.54 * s, y}, false}};
         }},
        {MusicIcon::mute, [centre](const Rect& A) {
             // Ink at +0.39 s on the centre row, none at the same x 0.45 s higher.
             auto [x, y, s] = centre(A, 0.64);
             return std::vector<std::pair<Point, bool>>{{{x - 0.4 * s, y}, true}, {{x + 0.39 * s, y}, true},
                                                        {{x + 0.39 * s, y - 0.45 * s}, false}};
         }},
        {MusicIcon::volumeUp, [centre](const Rect& A) {
             auto [x, y, s] = centre(A, 0.64);
             return std::vector<std::pair<Point, bool>>{{{x - 0.4 * s, y}, true}, {{x + 0.36 * s, y}, true},
                                                        {{x + 0.54 * s, y}, true},
                                                        // The waves face right: nothing on the left.
                                                        {{x - 0.6 * s, y}, false}};
         }},
    };
}

// One host at scale 2 on black holds a 96-point cell per icon, with a 44-point button in the first
// row and an 88-point one in the second. A single frame is rendered, saved, then sampled. Red must
// exceed 100 where ink is expected and stay under 40 where it is not, which leaves antialiased
// edges between the two thresholds unchecked.
TEST_F(ButtonFixture, EveryIconAtTwoSizes) {
    const double sizes[] = {44, 88};
    const double cell = 96;
    platform::OffscreenHost host({{cell * kMusicIconCount, cell * 2}, 2.0, {}, platform::UserInterfaceIdiom::phone, 60,
                                  Color::black()});
    auto list = probes();
    // One probe per icon, so no icon goes unchecked.
    ASSERT_EQ(list.size(), kMusicIconCount);
    std::vector<std::shared_ptr<MusicIconButton>> buttons;
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (int row = 0; row < 2; ++row) {
            auto b = platform::View::make<MusicIconButton>(list[i].icon, MusicIconButtonStyle::plain);
            b->setTranslatesAutoresizingMaskIntoConstraints(true);
            b->setFrame({cell * double(i), cell * row, sizes[row], sizes[row]});
            host.window()->addSubview(b);
            buttons.push_back(b);
        }
    }
    const auto& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(buildPath("icons-plain.png")));
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (int row = 0; row < 2; ++row) {
            Rect frame{cell * double(i), cell * row, sizes[row], sizes[row]};
            // The area is in button coordinates, 9 points in from each side: 26 by 26 at size 44
            // and 70 by 70 at 88. Probe points are then shifted by the frame origin into window
            // coordinates.
            Rect A = Rect{0, 0, sizes[row], sizes[row]}.insetBy(9, 9);
            for (auto [p, inked] : list[i].points(A)) {
                Point at{frame.x() + p.x, frame.y() + p.y};
                int level = img.pixelAt(at).r;
                if (inked) EXPECT_GT(level, 100) << accessibilityLabelFor(list[i].icon) << " size " << sizes[row] << " at " << p.x << "," << p.y;
                else EXPECT_LT(level, 40) << accessibilityLabelFor(list[i].icon) << " size " << sizes[row] << " at " << p.x << "," << p.y;
            }
        }
    }
}

// The rightmost inked pixel on a row, in points.
double rightmostInk(const platform::Image& img, double y, double threshold = 128) {
    // y is given in points; multiplying by the scale picks the pixel row.
    int py = int(y * img.scale());
    for (int x = img.pixelWidth() - 1; x >= 0; --x) {
        auto p = img.pixel(x, py);
        if (p.a > 0 && std::abs(p.r - 247) > 100 && p.r < threshold) return (x + 1) / img.scale();
    }
    return -1;
}

// Primary play is rendered at scale 4. The centre is black, the circle reads 247 grey at 22,5, and
// the corner 1,1 shows the window's red. The triangle's tip lands at 22 + 0.44 × 14.96, about
// 28.58, within half a point.
TEST_F(ButtonFixture, PrimaryPlayIsABlackTriangleOnALightCircleAndMiniPlayIsLarger) {
    platform::OffscreenHost host({{44, 44}, 4.0, {}, platform::UserInterfaceIdiom::phone, 60, Color::whiteColor()});
    auto b = platform::View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::primary);
    host.window()->addSubview(b);
    platform::LayoutConstraint::activate({b->widthAnchor().constraintEqualToConstant(44),
                                          b->heightAnchor().constraintEqualToConstant(44),
                                          b->centerXAnchor().constraintEqualTo(host.window()->centerXAnchor()),
                                          b->centerYAnchor().constraintEqualTo(host.window()->centerYAnchor())});
    // Changed after the host was created, so every pixel outside the clipped circle reads pure
    // red.
    host.window()->setBackgroundColor(Color::rgba(1, 0, 0));
    const auto& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(buildPath("primary-play.png")));
    EXPECT_EQ(b->layer().cornerRadius, 22);
    EXPECT_EQ(img.pixelAt({22, 22}), (platform::Rgba8{0, 0, 0, 255}));   // triangle
    EXPECT_EQ(img.pixelAt({22, 5}), (platform::Rgba8{247, 247, 247, 255})); // circle
    EXPECT_EQ(img.pixelAt({1, 1}), (platform::Rgba8{255, 0, 0, 255}));     // outside the circle
    // Triangle tip at x + 0.44 s with s = 0.34 * 44.
    double s = 0.34 * 44;
    EXPECT_NEAR(rightmostInk(img, 22), 22 + 0.44 * s, 0.5);

    // In the mini style the figure is 0.36 of its (4 pt inset) area.
    platform::OffscreenHost mini({{60, 60}, 4.0, {}, platform::UserInterfaceIdiom::phone, 60, Color::black()});
    // A 60-point mini button has a 52-point area after its 4-point inset. That gives a figure size
    // of 0.36 × 52 = 18.72 and a tip at 30 + 0.44 × 18.72, about 38.24.
    auto m = platform::View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::mini);
    m->setTranslatesAutoresizingMaskIntoConstraints(true);
    m->setFrame({0, 0, 60, 60});
    mini.window()->addSubview(m);
    const auto& mimg = mini.renderFrame();
    double tip = -1;
    // Scans pixel row 120, the centre line at scale 4, from the right for the first red above 128
    // on the black background. Its right edge is converted back to points.
    for (int x = mimg.pixelWidth() - 1; x >= 0 && tip < 0; --x)
        if (mimg.pixel(x, 30 * 4).r > 128) tip = (x + 1) / 4.0;
    EXPECT_NEAR(tip, 30 + 0.44 * 0.36 * 52, 0.5);
}

TEST_F(ButtonFixture, CentredIconsKeepTheirProportionsInAWideButton) {
    platform::OffscreenHost host({{200, 44}, 2.0, {}, platform::UserInterfaceIdiom::phone, 60, Color::black()});
    auto b = platform::View::make<MusicIconButton>(MusicIcon::heart, MusicIconButtonStyle::plain);
    b->setTranslatesAutoresizingMaskIntoConstraints(true);
    b->setFrame({0, 0, 200, 44});
    host.window()->addSubview(b);
    const auto& img = host.renderFrame();
    // The heart is sized by the height (m = 26): about s = 14 wide, centred at x = 100.
    double s = 0.54 * 26;
    // 100 - 0.4 × 14.04, about 94.4, must be inked. 100 ± 0.7 × 14.04, about 90.2 and 109.8, must
    // be empty, all at y ≈ 20.6. A heart stretched across the 182-point-wide area would ink those
    // outer two.
    EXPECT_GT(img.pixelAt({100 - 0.4 * s, 22 - 0.1 * s}).r, 100);
    EXPECT_LT(img.pixelAt({100 - 0.7 * s, 22 - 0.1 * s}).r, 40);
    EXPECT_LT(img.pixelAt({100 + 0.7 * s, 22 - 0.1 * s}).r, 40);
}

} // namespace
} // namespace quorvellan
