// The screen reports a turn between portrait and landscape, and nothing for a resize that keeps
// the aspect: the camera's preview follows this notification.
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/DeviceOrientation.hpp"
#include "platform/ui/Screen.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(Screen, ATurnBetweenPortraitAndLandscapePostsTheOrientationChange) {
    auto& center = NotificationCenter::defaultCenter();
    int posted = 0;
    const auto token = center.addObserver(kDeviceOrientationDidChange, [&](const Notification&) { ++posted; });
    Screen::main().configure({390, 844}, 3, 60);
    posted = 0;
    struct Step {
        Size size;
        int posted;
    };
    const Step steps[] = {
        {{430, 932}, 0},  // still portrait
        {{844, 390}, 1},  // turned
        {{1180, 820}, 1}, // still landscape
        {{820, 1180}, 2}, // turned back
        {{600, 600}, 3},  // square counts as landscape
    };
    for (const auto& s : steps) {
        Screen::main().configure(s.size, 3, 60);
        EXPECT_EQ(posted, s.posted) << s.size.width << "x" << s.size.height;
    }
    center.removeObserver(token);
    Screen::main().configure({390, 844}, 3, 60);
}

} // namespace
