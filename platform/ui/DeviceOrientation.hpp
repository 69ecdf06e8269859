#pragma once
// The device's orientation as far as this system knows it: the window's aspect decides. Screen's
// configure() posts the notification below (object: the screen) when the host turns the screen
// between portrait and landscape.
namespace platform {

inline constexpr const char* kDeviceOrientationDidChange = "device.orientationDidChange";

} // namespace platform
