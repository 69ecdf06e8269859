#pragma once
// The app as users run it: the analytics gate over the log-only client, configured from the
// options file in the resource folder, then the main controller over the production services.
#include "Quorvellan/program/Program.hpp"

#include <functional>
#include <optional>
#include <string>

namespace quorvellan::program {

// The device's raw orientation for the main screen's modes: iio-sensor-proxy's accelerometer while
// the service is there, else 0 (unknown), and the window's aspect decides. No bus or no service is no
// error. The reader holds the sensor (claimed until the reader goes). `busAddress`: tests give a
// private bus; none means the system bus.
std::function<int()> sensorDeviceOrientation(std::optional<std::string> busAddress = std::nullopt);

AppWiring productionWiring(std::optional<std::string> sensorBus = std::nullopt);

} // namespace quorvellan::program
