// The orientation the program hands its modes: the sensor's while the service is there, unknown
// (the window's aspect decides) without it or without a bus.
#include "Quorvellan/program/ProductionWiring.hpp"

#include "platform/loop/MainLoop.hpp"
#include "tests/support/FakeSensorProxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;
using qvtest::FakeSensorProxy;

namespace {

struct OrientationSource : qvtest::SessionBusTest {};

TEST_F(OrientationSource, TheSensorWhileTheServiceIsThereElseTheWindow) {
    {
        FakeSensorProxy service(address, "right-up");
        auto orientation = quorvellan::program::sensorDeviceOrientation(address);
        ASSERT_TRUE(waitFor([&] { return orientation() == 4; }));
        service.setOrientation("left-up");
        EXPECT_TRUE(waitFor([&] { return orientation() == 3; }));
    }
    // No service: unknown, so the window's aspect decides; one that comes later is taken.
    auto orientation = quorvellan::program::sensorDeviceOrientation(address);
    EXPECT_EQ(orientation(), 0);
    FakeSensorProxy late(address, "normal");
    EXPECT_TRUE(waitFor([&] { return orientation() == 1; }));
}

TEST_F(OrientationSource, AServiceWithoutAnAccelerometerOrNoBusIsUnknown) {
    FakeSensorProxy noAccelerometer(address, "left-up", false);
    auto orientation = quorvellan::program::sensorDeviceOrientation(address);
    loop.runUntil([] { return false; }, Seconds(0.3));
    EXPECT_EQ(orientation(), 0);
    EXPECT_EQ(quorvellan::program::sensorDeviceOrientation(std::string("unix:path=/nonexistent/qv-no-bus"))(), 0);
}

} // namespace
