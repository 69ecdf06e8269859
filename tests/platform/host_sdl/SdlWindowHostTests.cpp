/*
 * Drives a real SDL window host through its event and drawing paths. SDL events are either pushed
 * onto SDL's queue or handed straight to handleEvent, and the tests check that they reach a
 * button, a text field and the application state. They also check that renderIfNeeded draws only
 * after a change. The fixture installs a virtual-clock loop before creating a 200 by 120 host for
 * each test, so no timer moves unless advanced. The pacing and demo tests install the system clock
 * instead and let the host run its own frame loop in real time. One test compares a screenshot
 * with an offscreen render of the same scene, both built by buildScene.
 */
#include "platform/host/SdlWindowHost.hpp"

#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TextField.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace platform;

namespace {

class SdlHostTest : public ::testing::Test {
protected:
    // The loop is installed before the host exists. If creation fails, this ASSERT is a fatal
    // failure inside SetUp, so gtest skips the test body and reports h.error().
    void SetUp() override {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        auto h = SdlWindowHost::create({{200, 120}, "test", Color::black(), false});
        ASSERT_TRUE(h.has_value()) << h.error();
        host_ = std::move(*h);
    }
    // Pressed or released follows the type: pressed for a button-down, released for anything else.
    // The coordinates are in window points, and the event waits in SDL's queue until the host
    // reads it.
    void push(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = host_->sdlWindowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.which = 0;
        e.button.x = x, e.button.y = y;
        SDL_PushEvent(&e);
    }
    // The same small scene in any window.
    static void buildScene(Window& w) {
        w.setBackgroundColor(Color::fromHex("#203040"));
        auto card = View::make();
        card->setFrame({10, 10, 120, 80});
        card->setBackgroundColor(Color::fromHex("#e44a4f"));
        card->layer().cornerRadius = 12;
        w.addSubview(card);
        // inner is added to card, so its frame is in card coordinates. In the window it spans x
        // 30..70 and y 30..60, which is why the screenshot test finds its colour at (40, 40).
        auto inner = View::make();
        inner->setFrame({20, 20, 40, 30});
        inner->setBackgroundColor(Color::fromHex("#1db954"));
        card->addSubview(inner);
        auto sw = View::make<Switch>();
        sw->setFrame({140, 20, 51, 31});
        sw->setOn(true);
        w.addSubview(sw);
    }
    // Owns the host for the whole test, so the window and its subviews live until TearDown.
    std::unique_ptr<SdlWindowHost> host_;
};

// Down at (50, 40) and up at (52, 41) both lie inside the button's 20..120 by 20..60 frame, so the
// pair yields touchDown and then touchUpInside.
TEST_F(SdlHostTest, MouseClickReachesAButton) {
    auto b = View::make<Button>();
    b->setFrame({20, 20, 100, 40});
    b->setTitle("Go");
    host_->window()->addSubview(b);
    std::vector<std::string> events;
    b->addTarget(ControlEvent::touchDown, [&] { events.push_back("down"); });
    b->addTarget(ControlEvent::touchUpInside, [&] { events.push_back("upInside"); });
    push(SDL_MOUSEBUTTONDOWN, 50, 40);
    push(SDL_MOUSEBUTTONUP, 52, 41);
    EXPECT_TRUE(host_->processEvents());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
}

// The text event inserts "42a" and the backspace key pushed after it removes the last character,
// leaving "42". Both are handled in a single processEvents call, in the order they were pushed.
TEST_F(SdlHostTest, KeyboardTextReachesTheFirstResponder) {
    auto f = View::make<TextField>();
    f->setFrame({10, 10, 150, 30});
    host_->window()->addSubview(f);
    ASSERT_TRUE(f->becomeFirstResponder());
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = host_->sdlWindowId();
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "42a");
    SDL_PushEvent(&e);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.windowID = host_->sdlWindowId();
    k.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&k);
    host_->processEvents();
    EXPECT_EQ(f->text(), "42");
}

// The same scene is rendered offscreen at scale 1, so both images are 200 by 120 pixels. Each
// channel may differ by at most 2.
TEST_F(SdlHostTest, ScreenshotMatchesTheOffscreenRender) {
    buildScene(*host_->window());
    ASSERT_TRUE(host_->renderIfNeeded());
    Image shot = host_->screenshot();

    OffscreenHostConfig cfg;
    cfg.size = {200, 120};
    cfg.scale = 1.0;
    OffscreenHost offscreen(cfg);
    buildScene(*offscreen.window());
    const Image& ref = offscreen.renderFrame();
    ASSERT_EQ(shot.pixelWidth(), ref.pixelWidth());
    ASSERT_EQ(shot.pixelHeight(), ref.pixelHeight());
    int worst = 0;
    for (int y = 0; y < ref.pixelHeight(); ++y)
        for (int x = 0; x < ref.pixelWidth(); ++x) {
            Rgba8 a = shot.pixel(x, y), b = ref.pixel(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(shot.pixel(40, 40), (Rgba8{0x1d, 0xb9, 0x54, 255})); // the inner view
}

// The first call draws and the second finds nothing new. Halving the card's alpha makes the next
// call draw again, so framesRendered counts exactly those two draws.
TEST_F(SdlHostTest, DrawsOnlyWhenSomethingChanged) {
    buildScene(*host_->window());
    EXPECT_TRUE(host_->renderIfNeeded());
    EXPECT_FALSE(host_->renderIfNeeded());
    host_->window()->subviews().front()->setAlpha(0.5);
    EXPECT_TRUE(host_->renderIfNeeded());
    EXPECT_FALSE(host_->renderIfNeeded());
    EXPECT_EQ(host_->framesRendered(), 2);
}

// Losing focus makes the shared application inactive, and regaining it makes it active again.
TEST_F(SdlHostTest, FocusDrivesTheApplicationState) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = host_->sdlWindowId();
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    host_->handleEvent(e);
    EXPECT_EQ(Application::shared().state(), ApplicationState::inactive);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    host_->handleEvent(e);
    EXPECT_EQ(Application::shared().state(), ApplicationState::active);
}

// The window's loop in real time: changes every 2 ms are drawn at most once per screen period, and a
// settled window that sleeps wakes for a touch pushed from another thread at once, not at its next
// idle wake-up.
TEST(SdlHostPacing, DrawsAtMostOncePerPeriodAndWakesForInput) {
    // Real time: the 2 ms timer and the 0.5 s budget below pass on the system clock, and each
    // runFrame both handles events and draws when needed.
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto h = SdlWindowHost::create({{200, 120}, "pacing", Color::black(), false});
    ASSERT_TRUE(h.has_value()) << h.error();
    auto& host = **h;
    auto box = View::make();
    box->setFrame({10, 10, 50, 50});
    box->setBackgroundColor(Color::fromHex("#e44a4f"));
    host.window()->addSubview(box);
    int step = 0;
    auto timer = loop.scheduleTimer(Seconds(0.002), true, RunLoopMode::Common,
                                    [&](Timer&) { box->setAlpha(0.5 + 0.25 * (++step % 2)); });
    const double period = 1.0 / Screen::main().maximumFramesPerSecond();
    const int before = host.framesRendered();
    const double t0 = loop.clock().uptime();
    while (loop.clock().uptime() - t0 < 0.5) ASSERT_TRUE(host.runFrame());
    timer->invalidate();
    const int drawn = host.framesRendered() - before;
    // At 60 frames per second the period is 1/60 s and 0.5/period is 30, so between 10 and 32
    // draws pass. Two hundred and fifty changes therefore collapse to about one draw per period.
    EXPECT_LE(drawn, int(0.5 / period) + 2);
    EXPECT_GE(drawn, int(0.5 / period) / 3);

    for (int i = 0; i < 5; ++i) host.runFrame(); // settles
    auto b = View::make<Button>();
    b->setFrame({100, 20, 80, 40});
    host.window()->addSubview(b);
    // pushedAt is written on the finger thread, so it is atomic. seenAt is written only by the
    // button's action on the main thread.
    std::atomic<double> pushedAt{0};
    double seenAt = 0;
    b->addTarget(ControlEvent::touchDown, [&] { seenAt = loop.clock().uptime(); });
    std::thread finger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = host.sdlWindowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = 120, e.button.y = 40;
        pushedAt = loop.clock().uptime();
        SDL_PushEvent(&e);
    });
    const double start = loop.clock().uptime();
    while (seenAt == 0 && loop.clock().uptime() - start < 2) host.runFrame();
    finger.join();
    ASSERT_GT(seenAt, 0);
    // The touch must be seen within 50 ms of being pushed, well before any idle wake-up would
    // deliver it.
    EXPECT_LT(seenAt - pushedAt, 0.05);
}

// A scene to try by hand (not run by ctest), QV_DEMO_SECONDS long (60 by default):
//   test_platform_host_sdl --gtest_also_run_disabled_tests --gtest_filter='*DemoScene*'
TEST(SdlHostDemo, DISABLED_DemoScene) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto h = SdlWindowHost::create({{844, 390}, "Quorvellan UI demo"});
    ASSERT_TRUE(h.has_value()) << h.error();
    auto& host = **h;
    Window& w = *host.window();
    w.setBackgroundColor(Color::fromHex("#070102"));
    auto pager = View::make<ScrollView>();
    pager->setFrame({0, 0, 844, 300});
    pager->setPagingEnabled(true);
    pager->setContentSize({844 * 3, 300});
    w.addSubview(pager);
    const char* colours[] = {"#e44a4f", "#f0b54b", "#1db954"};
    for (int i = 0; i < 3; ++i) {
        auto page = View::make();
        // Each page sits at 844·i + 20 inside a content area three 844-point pages wide, so paging
        // shows one page with a 20-point inset.
        page->setFrame({844.0 * i + 20, 20, 804, 260});
        page->setBackgroundColor(Color::fromHex(colours[i]));
        page->layer().cornerRadius = 18;
        pager->addSubview(page);
        auto b = View::make<Button>();
        b->setFrame({40, 40, 200, 50});
        b->setTitle("Button " + std::to_string(i + 1));
        b->setTitleColor(Color::white(1, 0.5), ControlState::highlighted);
        b->setBackgroundColor(Color::white(0, 0.3));
        b->layer().cornerRadius = 12;
        page->addSubview(b);
    }
    auto sw = View::make<Switch>();
    sw->setFrame({20, 320, 51, 31});
    w.addSubview(sw);
    auto seg = View::make<SegmentedControl>(std::vector<std::string>{"Slow", "Normal", "Fast"});
    seg->setFrame({90, 320, 260, 32});
    seg->setSelectedSegmentIndex(1);
    w.addSubview(seg);
    auto field = View::make<TextField>();
    field->setFrame({370, 320, 300, 32});
    field->setPlaceholder("Type here");
    field->setBackgroundColor(Color::white(1, 0.1));
    w.addSubview(field);
    // Runs for QV_DEMO_SECONDS seconds when that variable is set, read with atof so text that is
    // not a number gives 0, and for 60 seconds otherwise.
    host.run(std::getenv("QV_DEMO_SECONDS") ? std::atof(std::getenv("QV_DEMO_SECONDS")) : 60);
}

} // namespace
