#pragma once
// The one name of the device-orientation change, for every poster and observer: the orientation
// sensor posts it when the accelerometer's orientation changes, and Screen::configure() (object: the
// screen) when the host turns the screen between portrait and landscape.
namespace platform {

inline constexpr const char* kDeviceOrientationDidChange = "device.orientationDidChange";

} // namespace platform
