// The controller on the interim surfaces the program uses until the later subsystems land.
#include "ControllerFixture.hpp"

using namespace qvtest;

namespace {

// Runs the controller with the surfaces from makeInterimSurfaces instead of the fixture's
// recording doubles. This way the assertions read real label text and real overlay visibility.
class InterimSurfacesTests : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        auto surfaces = quorvellan::makeInterimSurfaces();
        // static_pointer_cast does no runtime check, so this relies on makeInterimSurfaces
        // returning an InterimDashboard as its dashboard.
        interimDashboard = std::static_pointer_cast<quorvellan::InterimDashboard>(surfaces.dashboard);
        interim = surfaces;
        storeToken();
    }
    // Builds its own 926x428 host instead of using the fixture's start, because the interim
    // surfaces must be swapped into the environment before the controller is built. One frame is
    // rendered so layout has run before any assertion.
    void startInterim() {
        platform::OffscreenHostConfig config;
        config.size = {926, 428};
        host = std::make_unique<platform::OffscreenHost>(config);
        auto env = environment();
        env.surfaces = interim;
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
    }
    // Returns a reference into the clock page label, so each call sees the label's current text.
    const std::string& page0() const { return interimDashboard->pageLabel(quorvellan::DashboardPage::clock)->text(); }

    quorvellan::MainSurfaces interim;
    std::shared_ptr<quorvellan::InterimDashboard> interimDashboard;
};

// The status shows alone until a state arrives. After that, page 0 joins status, desktop platform
// and title with newlines, and a state with no platform set still shows macos.
TEST_F(InterimSurfacesTests, PageZeroShowsTheStatusThenPlatformAndTrack) {
    startInterim();
    EXPECT_EQ(page0(), "OFFLINE");
    controller->companionClientDidChangeStatus(sessionClient(), "CONNECTED");
    advance(1.0); // the clock tick redraws page 0
    EXPECT_EQ(page0(), "CONNECTED");
    quorvellan::QuorvellanState state;
    state.music.title = "███";
    controller->companionClientDidUpdateState(sessionClient(), state);
    EXPECT_EQ(page0(), "CONNECTED\nmacos\n███");
    // A missing second argument gives the bare status with no extra lines.
    EXPECT_EQ(quorvellan::InterimDashboard::statusText("RECONNECTING", std::nullopt), "RECONNECTING");
}

// Every overlay is added to the controller's view but starts hidden at alpha 0.
TEST_F(InterimSurfacesTests, OverlaysWaitHiddenAndTheDeferredRenderRunsOnceOnClose) {
    startInterim();
    for (const auto& v : {interim.trackpad->view(), interim.secondScreen->view(), interim.camera->view()}) {
        EXPECT_TRUE(v->isHidden());
        EXPECT_EQ(v->alpha(), 0);
        EXPECT_EQ(v->superview(), controller->view().get());
    }
    // Showing the trackpad by hand is enough for the controller to treat an overlay as up.
    interim.trackpad->view()->setHidden(false);
    interim.trackpad->view()->setAlpha(1);
    quorvellan::QuorvellanState state;
    state.music.title = "Held";
    controller->companionClientDidUpdateState(sessionClient(), state);
    EXPECT_EQ(page0(), "OFFLINE"); // not rendered while the overlay is up
    EXPECT_TRUE(controller->hasDeferredStateRender());
    // Leaving trackpad mode hides the overlay and runs the held render once, which clears the
    // deferred flag.
    interim.modes->deactivateTrackpadMode();
    EXPECT_TRUE(interim.trackpad->view()->isHidden());
    EXPECT_EQ(page0(), "OFFLINE\nmacos\nHeld");
    EXPECT_FALSE(controller->hasDeferredStateRender());
    // Opening the second screen closes the camera; closing hides it.
    interim.camera->view()->setHidden(false);
    interim.modes->activateSecondScreenMode(false, false);
    EXPECT_FALSE(interim.secondScreen->view()->isHidden());
    EXPECT_TRUE(interim.camera->view()->isHidden());
    interim.modes->dismissSecondScreenMode(false);
    EXPECT_TRUE(interim.secondScreen->view()->isHidden());
}

} // namespace
