#include "platform/host/SdlWindowHost.hpp"

#include "platform/loop/MainLoop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A notch, the pad idiom and a scale reach the hosted window, survive hosting another window and a
// resize, as the offscreen host gives them.
TEST(SdlHostConfig, DeviceTraitsReachTheWindow) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    SdlWindowHostConfig config;
    config.size = {300, 200};
    config.safeAreaInsets = {0, 47, 21, 47};
    config.idiom = UserInterfaceIdiom::pad;
    config.scale = 2.0;
    auto h = SdlWindowHost::create(config);
    ASSERT_TRUE(h.has_value()) << h.error();
    auto& host = *h;
    auto check = [&](const char* when) {
        EXPECT_EQ(host->window()->windowSafeAreaInsets(), config.safeAreaInsets) << when;
        EXPECT_EQ(host->window()->traitCollection(), (TraitCollection{UserInterfaceIdiom::pad, 2.0})) << when;
        EXPECT_EQ(Screen::main().scale(), 2.0) << when;
    };
    check("created");
    host->setWindow(View::make<Window>());
    check("another window");
    EXPECT_EQ(host->window()->bounds().size, (Size{300, 200}));
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = host->sdlWindowId();
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 320, e.window.data2 = 240;
    host->handleEvent(e);
    check("resized");
    // One pixel per point whatever the scale.
    host->renderIfNeeded();
    EXPECT_EQ(host->screenshot().pixelWidth(), 300);
}

} // namespace
