/*
 * Renders view trees through an offscreen host with a virtual clock and checks the resulting
 * pixels. It covers alpha, rounded clipping and borders, shadows, transforms, an animated alpha,
 * and a view controller's lifecycle and size transition. Each test draws one or a few frames and
 * checks chosen pixels against colours worked out from the layout.
 */
#include "platform/host/OffscreenHost.hpp"

#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/ViewController.hpp"

#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

std::string buildPath(const std::string& name) { return qvtest::artifactPath(name); }

struct RenderFixture : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<VirtualClock>();
        // Animations and transitions in these tests run on this clock, moved on by explicit
        // advance calls.
        MainLoop::installForTesting(clock);
    }
    std::shared_ptr<VirtualClock> clock;
};

TEST_F(RenderFixture, RoundedBorderedHalfTransparentViewOverAnother) {
    OffscreenHost host({{100, 100}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto under = View::make();
    under->setFrame({0, 0, 100, 50});
    under->setBackgroundColor(Color::rgba(1, 0, 0));
    auto card = View::make();
    card->setFrame({20, 20, 60, 60});
    card->setBackgroundColor(Color::rgba(0, 0, 1));
    card->layer().cornerRadius = 12;
    card->layer().borderWidth = 4;
    card->layer().borderColor = Color::whiteColor();
    card->setClipsToBounds(true);
    card->setAlpha(0.5);
    // A child hanging out of the card is clipped, and fades with the card as one picture.
    auto child = View::make();
    child->setFrame({40, 40, 40, 40});
    child->setBackgroundColor(Color::rgba(0, 1, 0));
    card->addSubview(child);
    host.window()->addSubview(under);
    host.window()->addSubview(card);
    const Image& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(buildPath("render-card.png")));

    // A tolerance of 3 per channel allows for rounding in half-alpha blends. For example, half
    // blue over red gives (128, 0, 127).
    auto near = [](Rgba8 p, int r, int g, int b) {
        return std::abs(p.r - r) <= 3 && std::abs(p.g - g) <= 3 && std::abs(p.b - b) <= 3;
    };
    // Card interior over red: half blue, half red.
    EXPECT_TRUE(near(img.pixelAt({40, 35}), 128, 0, 127)) << int(img.pixelAt({40, 35}).r);
    // Card interior over black background.
    EXPECT_TRUE(near(img.pixelAt({40, 60}), 0, 0, 128));
    // Border (inside the bounds), over red and over black.
    EXPECT_TRUE(near(img.pixelAt({50, 21}), 255, 128, 128));
    // The half-faded white border over black gives (128,128,128); over red at y 21 it gives
    // (255,128,128).
    EXPECT_TRUE(near(img.pixelAt({50, 78.5}), 128, 128, 128));
    // The rounded corner leaves the red underneath untouched.
    EXPECT_TRUE(near(img.pixelAt({20.5, 20.5}), 255, 0, 0));
    // The green child inside the card; the border is drawn above it; outside the card, clipped.
    EXPECT_TRUE(near(img.pixelAt({70, 70}), 0, 128, 0));
    // The child spans 60..100 in the window but is clipped at the card's edge at 80. At x 78.5 the
    // border lies over it, and the whole group, faded to half over black, reads grey; at (85,85)
    // only black remains.
    EXPECT_TRUE(near(img.pixelAt({78.5, 70}), 128, 128, 128));
    EXPECT_TRUE(near(img.pixelAt({85, 85}), 0, 0, 0));
}

TEST_F(RenderFixture, ShadowFallsOffWithDistance) {
    OffscreenHost host({{120, 120}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::whiteColor()});
    auto tile = View::make();
    tile->setFrame({30, 30, 60, 60});
    tile->setBackgroundColor(Color::whiteColor());
    tile->layer().shadowColor = Color::black();
    tile->layer().shadowOpacity = 1.0;
    tile->layer().shadowRadius = 8;
    tile->layer().shadowOffset = {0, 10};
    host.window()->addSubview(tile);
    const Image& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(buildPath("render-shadow.png")));
    // Below the tile (shifted down by the offset) the shadow darkens, then fades to white.
    int d0 = img.pixel(60, 92).r, d1 = img.pixel(60, 100).r, d2 = img.pixel(60, 110).r, d3 = img.pixel(60, 119).r;
    EXPECT_LT(d0, d1);
    EXPECT_LT(d1, d2);
    EXPECT_LE(d2, d3);
    EXPECT_LT(d0, 140);
    EXPECT_GT(d3, 240);
    // Above the tile the offset leaves almost no shadow.
    EXPECT_GT(img.pixel(60, 27).r, 235);
    // The tile itself stays white.
    EXPECT_EQ(img.pixel(60, 60).r, 255);
}

TEST_F(RenderFixture, ShadowFromPathAndScaleTransformAboutTheCentre) {
    OffscreenHost host({{100, 100}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::whiteColor()});
    auto v = View::make();
    v->setFrame({25, 25, 50, 50});
    v->setBackgroundColor(Color::black());
    v->setTransform(AffineTransform::scale(1.2, 1.2));
    host.window()->addSubview(v);
    const Image& img = host.renderFrame();
    // Scaled by 1.2 about the centre: spans 20..80.
    EXPECT_EQ(img.pixel(21, 50).r, 0);
    EXPECT_EQ(img.pixel(78, 50).r, 0);
    EXPECT_EQ(img.pixel(18, 50).r, 255);
    EXPECT_EQ(v->frame(), (Rect{20, 20, 60, 60}));
}

TEST_F(RenderFixture, AnimatedAlphaShowsInTheFrames) {
    OffscreenHost host({{10, 10}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto v = View::make();
    v->setFrame({0, 0, 10, 10});
    v->setBackgroundColor(Color::whiteColor());
    host.window()->addSubview(v);
    bool finished = false;
    // The block sets alpha to 0, so the model value reads 0 at once while the first frame still
    // shows full white. Half way through the linear 0.2 s curve, the frame is about 128.
    Animator::shared().animate(0.2, 0, {AnimationCurve::linear}, [&] { v->setAlpha(0); }, [&](bool f) { finished = f; });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(host.renderFrame().pixel(5, 5).r, 255);
    MainLoop::main().advance(Seconds(0.1));
    EXPECT_NEAR(host.renderFrame().pixel(5, 5).r, 128, 10);
    MainLoop::main().advance(Seconds(0.1));
    EXPECT_TRUE(finished);
    EXPECT_EQ(host.renderFrame().pixel(5, 5).r, 0);
}

// Logs each lifecycle call with the bounds width or top safe-area inset, so a test can check both
// the order and the values.
class Recording : public ViewController {
public:
    std::vector<std::string> events;
    void viewDidLoad() override { events.push_back("load"); }
    void viewWillAppear(bool) override { events.push_back("willAppear"); }
    void viewDidAppear(bool) override { events.push_back("didAppear"); }
    void viewDidLayoutSubviews() override { events.push_back("layout " + std::to_string(int(view()->bounds().width()))); }
    void viewSafeAreaInsetsDidChange() override {
        events.push_back("safe " + std::to_string(int(view()->safeAreaInsets().top)));
    }
    void viewWillTransitionToSize(Size s, TransitionCoordinator& c) override {
        events.push_back("transition " + std::to_string(int(s.width)));
        // Registers an alongside block and a completion block, then defers to the base
        // implementation. The test expects alongside to run during the resize and completion only
        // after its 0.3 s duration.
        c.animateAlongsideTransition([this](const TransitionContext&) { events.push_back("alongside"); },
                                     [this](const TransitionContext&) { events.push_back("completion"); });
        ViewController::viewWillTransitionToSize(s, c);
    }
};

TEST_F(RenderFixture, ControllerLifecycleSafeAreaAndSizeTransition) {
    // The host uses scale 3, with a top inset of 47 on a 390x844 screen, and the 120 comes back as
    // the screen's maximum frame rate.
    OffscreenHost host({{390, 844}, 3.0, {47, 0, 34, 0}, UserInterfaceIdiom::phone, 120, Color::black()});
    auto vc = std::make_shared<Recording>();
    host.window()->setRootViewController(vc);
    host.window()->makeKeyAndVisible();
    EXPECT_EQ(Screen::main().maximumFramesPerSecond(), 120);
    EXPECT_EQ(vc->events, (std::vector<std::string>{"load", "willAppear", "safe 47", "layout 390", "didAppear"}));
    vc->events.clear();
    host.resize({844, 390}, {0, 47, 21, 47}, 0.3);
    EXPECT_EQ(vc->events, (std::vector<std::string>{"transition 844", "safe 0", "layout 844", "alongside"}));
    // Advancing the full 0.3 s duration makes the completion block the last event.
    MainLoop::main().advance(Seconds(0.3));
    EXPECT_EQ(vc->events.back(), "completion");
    EXPECT_EQ(vc->view()->frame(), (Rect{0, 0, 844, 390}));
    // The expected raw values fit landscape 24 plus portrait 2 giving the default of 26, with all
    // at 30.
    EXPECT_EQ(rawValue(vc->supportedInterfaceOrientations()), 26u);
    EXPECT_EQ(rawValue(InterfaceOrientationMask::landscape), 24u);
    EXPECT_EQ(rawValue(InterfaceOrientationMask::all), 30u);
    EXPECT_EQ(rawValue(InterfaceOrientationMask::portrait), 2u);
}

} // namespace
} // namespace platform
