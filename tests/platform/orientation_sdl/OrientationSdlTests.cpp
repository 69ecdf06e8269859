// The window host turns: a portrait request makes an 844 x 390 window 390 x 844 through a size
// transition; a landscape request on a landscape window does nothing; a fixed-size window reports
// an error instead of turning.
#include "platform/host/OffscreenHost.hpp"
#include "platform/host/SdlWindowHost.hpp"
#include "platform/loop/MainLoop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;

namespace {

TEST(SdlOrientation, PortraitTurnsTheWindow) {
    // A virtual clock lets the test step the main loop's timers by hand.
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    // The last field is true here and false in the fixed-size test, which expects the turn to be
    // refused.
    auto created = SdlWindowHost::create({{844, 390}, "turn", Color::black(), true});
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& host = **created;
    host.processEvents();
    bool failed = false;
    // The window is already landscape, so this request must keep 844 x 390 and never call the
    // error callback.
    host.requestGeometryUpdate(InterfaceOrientationMask::landscape, [&](std::string) { failed = true; });
    host.processEvents();
    EXPECT_EQ(host.window()->bounds().size, (Size{844, 390}));
    host.requestGeometryUpdate(InterfaceOrientationMask::portrait, [&](std::string) { failed = true; });
    // The turn completes over several event and timer steps, so the loop polls with a 5-second
    // wall-clock limit instead of expecting the new size at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host.window()->bounds().size != Size{390, 844} && std::chrono::steady_clock::now() < deadline) {
        host.processEvents();
        MainLoop::main().advance(Seconds(0.05)); // the size transition's animation
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(host.window()->bounds().size, (Size{390, 844}));
    EXPECT_FALSE(failed);
}

TEST(SdlOrientation, AFixedSizeWindowReportsAnError) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    auto created = SdlWindowHost::create({{844, 390}, "fixed", Color::black(), false});
    ASSERT_TRUE(created.has_value()) << created.error();
    std::string error;
    (*created)->requestGeometryUpdate(InterfaceOrientationMask::portrait, [&](std::string e) { error = e; });
    // Advancing by zero runs any work the request queued on the main loop before the error is
    // checked.
    MainLoop::main().advance(Seconds(0));
    EXPECT_EQ(error, "the window has a fixed size");
    EXPECT_EQ((*created)->window()->bounds().size, (Size{844, 390}));
}

// The check follows the call directly, with no loop step: the size swaps to 390 x 844, and the
// insets turn with it so that 47 ends on top and 21 on the left.
TEST(OffscreenOrientation, SwapsTheSizeAndTurnsTheInsets) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    OffscreenHostConfig config;
    config.size = {844, 390};
    config.safeAreaInsets = {0, 47, 21, 47};
    OffscreenHost host(config);
    host.requestGeometryUpdate(InterfaceOrientationMask::portrait, {});
    EXPECT_EQ(host.config().size, (Size{390, 844}));
    EXPECT_EQ(host.config().safeAreaInsets.top, 47);
    EXPECT_EQ(host.config().safeAreaInsets.left, 21);
    // A square counts as landscape.
    EXPECT_EQ(OrientationHost::orientedSize({500, 500}, InterfaceOrientationMask::landscape), (Size{500, 500}));
    // A square is the same size either way, since swapping its sides changes nothing.
    EXPECT_EQ(OrientationHost::orientedSize({500, 500}, InterfaceOrientationMask::portrait), (Size{500, 500}));
}

} // namespace
