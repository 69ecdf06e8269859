#pragma once
// What the window host knows of a pen, apart from the window system that reports it.
#include "platform/graphics/Geometry.hpp"

namespace platform {

// A stylus (or eraser) and where its pressure sits among its valuators.
struct PenDevice {
    int deviceId = 0;
    int pressureValuator = -1;
    double pressureMin = 0;
    double pressureMax = 0;
};

// One reading of a stylus over the window.
struct PenSample {
    int deviceId = 0;
    Point location;       // window points
    double pressure = 0;  // 0...1
    bool contact = false; // the tip is on the surface
};

} // namespace platform
