#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// A label's last line that Pango cannot shorten (only block glyphs) is drawn when the text fits
// the label: given a height limit, Pango would drop it even though nothing needs ellipsizing.
TEST(LabelBlockLine, ALastLineOfBlocksIsDrawn) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    OffscreenHostConfig config;
    config.size = {600, 300};
    config.scale = 1.0;
    OffscreenHost host(config);
    std::string blocks;
    for (int i = 0; i < 12; ++i) blocks += "\xe2\x96\x88";
    auto label = View::make<Label>();
    label->setText("OFFLINE");
    label->setNumberOfLines(0);
    label->setTextColor(Color::whiteColor());
    label->setFont(Font::system(34, FontWeight::heavy));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    host.window()->addSubview(label);
    LayoutConstraint::activate({label->centerXAnchor().constraintEqualTo(host.window()->centerXAnchor()),
                                label->centerYAnchor().constraintEqualTo(host.window()->centerYAnchor())});
    host.renderFrame();
    label->setText("CONNECTED\nlinux\n" + blocks);
    const Image& frame = host.renderFrame();
    Rect f = label->frame();
    // The lowest third of the label holds the bar: most of its middle row is white.
    int y = int(f.minY() + f.height() * 5 / 6), white = 0;
    for (int x = int(f.minX()); x < int(f.maxX()); ++x)
        if (auto p = frame.pixel(x, y); p.r == 255 && p.g == 255 && p.b == 255) ++white;
    EXPECT_GT(white, int(f.width() * 0.9));
}

} // namespace
