// The camera screen in a real SDL window under a virtual X server: its screenshot is kept for a
// person to look at, the picture shows the camera, and a click on Stop reaches the controller.
#include "Quorvellan/camera/CameraOverlayView.hpp"

#include "platform/device/ScreenBrightness.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/host/SdlWindowHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/CapturePreviewView.hpp"
#include "platform/media/SyntheticCameraBackend.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ViewController.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

using namespace platform;
using namespace quorvellan;

namespace {
// Counts close requests and ignores settings changes.
struct Closer : CameraOverlayViewDelegate {
    int closes = 0;
    void cameraOverlayDidChangeSettings(CameraOverlayView&) override {}
    void cameraOverlayDidRequestClose(CameraOverlayView&) override { ++closes; }
};
} // namespace

TEST(CameraScreenSdl, LiveScreenshotAndStop) {
    // A real clock, so the Seconds(5) limits in runUntil are wall time.
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    SdlWindowHostConfig config;
    config.size = {390, 844};
    config.title = "Camera";
    config.resizable = false;
    // A fixed 390×844 window with 47 top and 34 bottom safe-area insets.
    config.safeAreaInsets = {47, 0, 34, 0};
    auto made = SdlWindowHost::create(config);
    ASSERT_TRUE(made.has_value()) << made.error();
    auto host = std::move(*made);
    auto backend = SyntheticCameraBackend::singleRearCamera(SyntheticCameraDevice::Pacing::pushed);
    auto permissions = std::make_shared<RecordingMediaPermissions>();
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    CameraOverlayView::Environment env;
    env.engine.backend = backend;
    env.engine.permissions = permissions;
    env.engine.defaults = Defaults::inMemory();
    env.brightness = std::make_shared<RecordingScreenBrightness>();
    auto overlay = View::make<CameraOverlayView>(env);
    // The overlay is placed by its frame so that it fills the whole window.
    overlay->setTranslatesAutoresizingMaskIntoConstraints(true);
    overlay->setFrame({0, 0, 390, 844});
    host->window()->addSubview(overlay);
    auto closer = std::make_shared<Closer>();
    overlay->delegate = closer;
    std::optional<bool> started;
    overlay->beginPresentation("720p", CameraPosition::back, 30, std::nullopt, [&](bool ok) { started = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return started.has_value(); }, Seconds(5)));
    ASSERT_TRUE(*started);
    ASSERT_TRUE(backend->device("synthetic-rear-wide")->pushFrame(1'000'000));
    // An empty sync task returns only after the capture queue has handled the pushed frame.
    overlay->engine().captureQueueForTesting()->sync([] {});
    // The preview converts the new frame off main and shows it once that is done.
    ASSERT_TRUE(loop.runUntil([&] { return overlay->previewView()->conversions() > 0; }, Seconds(5)));
    // Pending main tasks install the converted frame; marking both views dirty makes
    // renderIfNeeded draw them.
    loop.runPending();
    overlay->setNeedsDisplay();
    overlay->previewView()->setNeedsDisplay();
    host->renderIfNeeded();
    auto shot = host->screenshot();
    ASSERT_TRUE(shot.writePng(qvtest::artifactPath("camera-screen-xvfb.png", "camera")));
    const auto mid = shot.pixelAt({195, 420});
    // Pixel (195, 420) is near the middle of the window; a channel sum above 30 means the preview
    // is not black there.
    EXPECT_GT(int(mid.r) + mid.g + mid.b, 30);

    // A click on Stop.
    auto stop = overlay->closeButton().convertRectTo(overlay->closeButton().bounds(), nullptr);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = host->sdlWindowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = int(stop.x() + stop.width() / 2);
        e.button.y = int(stop.y() + stop.height() / 2);
        SDL_PushEvent(&e);
    }
    // Both queued events are handled here, so exactly one close must reach the delegate.
    host->processEvents();
    EXPECT_EQ(closer->closes, 1);
    overlay->endPresentation();
    // Drains the capture queue and the main loop so nothing from the session runs after the test.
    overlay->engine().captureQueueForTesting()->sync([] {});
    loop.runPending();
}
