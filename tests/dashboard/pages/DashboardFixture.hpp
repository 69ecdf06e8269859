#pragma once
// The real dashboard as the main controller's pages, on the controller fixture's other fakes.
#include "Quorvellan/dashboard/Dashboard.hpp"

#include "tests/app/controller/ControllerFixture.hpp"

namespace qvtest {

class DashboardFixture : public ControllerFixture {
protected:
    void TearDown() override {
        ControllerFixture::TearDown();
        pages.reset();
    }
    quorvellan::MainEnvironment environment() override {
        auto env = ControllerFixture::environment();
        env.surfaces.dashboard = pages;
        return env;
    }

    // A paired relaunch in a window of that device, dates in British English on UTC.
    void startDashboard(DeviceConfig device = {}) {
        storeToken();
        pages->dateFormatter().setLocale("en_GB");
        pages->dateFormatter().setTimeZone("UTC");
        start(device);
    }
    platform::Rect inWindow(platform::View& v) { return v.convertRectTo(v.bounds(), nullptr); }

    std::shared_ptr<quorvellan::Dashboard> pages = quorvellan::Dashboard::make();
};

} // namespace qvtest
