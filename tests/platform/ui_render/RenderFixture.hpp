#pragma once
// Views drawn offscreen for pixel probes; every picture is also left as a PNG for a person to see.
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"

#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace platform::testing {

class RenderFixture : public ::testing::Test {
protected:
    RenderFixture() : clock_(std::make_shared<VirtualClock>()) { MainLoop::installForTesting(clock_); }

    std::unique_ptr<OffscreenHost> host(Size size, double scale = 2.0, Color clear = Color::whiteColor()) {
        OffscreenHostConfig c;
        c.size = size;
        c.scale = scale;
        c.clearColor = clear;
        return std::make_unique<OffscreenHost>(c);
    }
    static const Image& render(OffscreenHost& h, const std::string& name) {
        const Image& img = h.renderFrame();
        EXPECT_TRUE(h.writePng(qvtest::artifactPath(name, "ui_render")));
        return img;
    }

    std::shared_ptr<VirtualClock> clock_;
};

} // namespace platform::testing
