#include "platform/ui/Screen.hpp"

#include "platform/loop/DisplayLink.hpp"

namespace platform {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::configure(Size size, double scale, int maxFps) {
    bounds_ = {0, 0, size.width, size.height};
    scale_ = scale;
    maxFps_ = maxFps;
    DisplayLink::setMaximumFramesPerSecond(maxFps);
}

} // namespace platform
