// The orientation client against a fake iio-sensor-proxy on a private bus: claim, every orientation
// text, a service that comes late and one that goes away, and release at the end.
#include "platform/device/SensorProxyOrientation.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"

#include "tests/support/FakeSensorProxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

using namespace platform;
using qvtest::FakeSensorProxy;

namespace {

// SessionBusTest provides the private bus address, the loop and waitFor used below.
struct SensorProxy : qvtest::SessionBusTest {};

TEST_F(SensorProxy, FollowsEveryOrientationTextAndPostsEachChange) {
    FakeSensorProxy service(address);
    auto sensor = SensorProxyOrientation::start(address);
    // The client starts asynchronously, so the first reading is waited for; the claim has its own
    // wait because it may be recorded later.
    ASSERT_TRUE(waitFor([&] { return sensor->orientation() == 1; }));
    EXPECT_TRUE(sensor->available());
    EXPECT_TRUE(waitFor([&] { return service.claims() == 1; }));
    int notified = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(SensorProxyOrientation::kDidChangeNotification,
                                                                 [&](const Notification&) { ++notified; });
    // Each text is paired with the raw value it must map to. An unknown text such as
    // "sideways-new" maps to 0 like "undefined". Every value differs from the one before it,
    // starting from 1, so each step must post a notification.
    const std::pair<const char*, int> table[] = {
        {"left-up", 3}, {"right-up", 4}, {"bottom-up", 2}, {"undefined", 0}, {"normal", 1}, {"sideways-new", 0}};
    for (auto [text, raw] : table) {
        SCOPED_TRACE(text);
        const int before = notified;
        service.setOrientation(text);
        // Requires both the new value and a fresh notification, so a change that is stored but
        // never posted fails.
        EXPECT_TRUE(waitFor([&, raw = raw] { return sensor->orientation() == raw && notified > before; }));
    }
    NotificationCenter::defaultCenter().removeObserver(token);
    // Destroying the client must release its claim on the service.
    sensor.reset();
    EXPECT_TRUE(waitFor([&] { return service.releases() == 1; }));
}

TEST_F(SensorProxy, AServiceThatComesLateOrGoesAwayIsFollowed) {
    auto sensor = SensorProxyOrientation::start(address);
    EXPECT_FALSE(sensor->available());
    EXPECT_EQ(sensor->orientation(), 0); // no service: the window's aspect decides
    {
        FakeSensorProxy service(address, "right-up");
        ASSERT_TRUE(waitFor([&] { return sensor->orientation() == 4; }));
        EXPECT_TRUE(waitFor([&] { return service.claims() == 1; }));
    }
    // The fake left the bus at the end of the block above, so the client has to drop back to 0 and
    // unavailable on its own.
    EXPECT_TRUE(waitFor([&] { return sensor->orientation() == 0 && !sensor->available(); }));
    // A service without an accelerometer gives no orientation.
    FakeSensorProxy noAccelerometer(address, "normal", false);
    // The predicate never holds, so the loop runs the full 0.3 s, giving the client time to react
    // to the new service before its state is checked.
    loop.runUntil([] { return false; }, Seconds(0.3));
    EXPECT_EQ(sensor->orientation(), 0);
    EXPECT_FALSE(sensor->available());
}

TEST(SensorProxyNoBus, AnUnreachableBusMeansUnknown) {
    // There is no bus fixture here, so the test installs its own main loop on a real clock.
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto sensor = SensorProxyOrientation::start(std::string("unix:path=/nonexistent/quorvellan-no-bus"));
    EXPECT_EQ(sensor->orientation(), 0);
    EXPECT_FALSE(sensor->available());
}

} // namespace
