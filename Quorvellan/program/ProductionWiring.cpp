/*
 * Fills AppWiring for the real app. One hook installs the shared analytics manager over a log-only
 * client and configures it. The other builds the main controller from production services and a
 * sensor-backed orientation reader.
 */
#include "Quorvellan/program/ProductionWiring.hpp"

#include "Quorvellan/app/AnalyticsManager.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "platform/device/SensorProxyOrientation.hpp"
#include "platform/foundation/AnalyticsClient.hpp"
#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"

namespace quorvellan::program {

using namespace platform;

std::function<int()> sensorDeviceOrientation(std::optional<std::string> busAddress) {
    auto sensor = SensorProxyOrientation::start(std::move(busAddress));
    // The lambda keeps its own copy of the handle that `start` returned, so the sensor stays
    // claimed while any copy of the reader exists. It reads 0 whenever the proxy is unavailable.
    return [sensor] { return sensor->available() ? sensor->orientation() : 0; };
}

AppWiring productionWiring(std::optional<std::string> sensorBus) {
    AppWiring wiring;
    // The gate is installed before the main screen is made, which holds the shared one.
    wiring.configureAnalytics = [] {
        auto file = AppInfo::main().resourcePath(AnalyticsOptions::kFileName);
        std::optional<std::filesystem::path> options;
        // An empty resource path means there is no options file, and the manager gets no options
        // path.
        if (!file.empty()) options = file;
        // Aliasing constructor with an empty owner: the pointer reaches the process-wide standard
        // defaults without owning or deleting them.
        std::shared_ptr<Defaults> standard(std::shared_ptr<Defaults>{}, &Defaults::standard());
        AnalyticsManager::setShared(
            std::make_shared<AnalyticsManager>(std::make_shared<LogAnalyticsClient>(), standard, options));
        AnalyticsManager::shared().configure();
    };
    wiring.makeMainController = [sensorBus](const LaunchEnvironment& launch) -> std::shared_ptr<ViewController> {
        return std::make_shared<MainViewController>(MainEnvironment::production(launch, sensorDeviceOrientation(sensorBus)));
    };
    return wiring;
}

} // namespace quorvellan::program
