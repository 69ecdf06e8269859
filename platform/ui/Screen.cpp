/*
 * Keeps the one shared screen and lets the window host replace its size, scale and frame-rate cap.
 * The cap is handed on to the display link, and an orientation change is announced when the shape
 * flips.
 */
#include "platform/ui/Screen.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/DeviceOrientation.hpp"
#include "platform/loop/DisplayLink.hpp"

namespace platform {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::configure(Size size, double scale, int maxFps) {
    const bool wasPortrait = bounds_.size.width < bounds_.size.height;
    // A bounds width of zero or less never counts as a turn. Otherwise a flip between portrait and
    // landscape posts the notification, as from 390 x 844 to 844 x 390.
    const bool turned = bounds_.size.width > 0 && wasPortrait != (size.width < size.height);
    bounds_ = {0, 0, size.width, size.height};
    scale_ = scale;
    maxFps_ = maxFps;
    DisplayLink::setMaximumFramesPerSecond(maxFps);
    if (turned) NotificationCenter::defaultCenter().post(kDeviceOrientationDidChange, this);
}

} // namespace platform
