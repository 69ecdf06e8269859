// The camera screen and its menus, on an offscreen window with a synthetic camera.
#include "Quorvellan/camera/CameraOverlayView.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/ScreenBrightness.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/CapturePreviewView.hpp"
#include "platform/media/SyntheticCameraBackend.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ViewController.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

using namespace platform;
using namespace quorvellan;

namespace {

// Counts delegate callbacks; tests compare against a value taken just before the action.
struct RecordingDelegate : CameraOverlayViewDelegate {
    int changes = 0, closes = 0;
    void cameraOverlayDidChangeSettings(CameraOverlayView&) override { ++changes; }
    void cameraOverlayDidRequestClose(CameraOverlayView&) override { ++closes; }
};

// The synthetic backend with pushed pacing delivers a frame only when a test calls pushFrame,
// which is why the badge stays STARTING until one is pushed.
struct Overlay : ::testing::Test {
    MainLoop& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    std::shared_ptr<SyntheticCameraBackend> backend =
        SyntheticCameraBackend::tripleRearAndFront(SyntheticCameraDevice::Pacing::pushed);
    std::shared_ptr<RecordingMediaPermissions> permissions = std::make_shared<RecordingMediaPermissions>();
    // Starts at 0.8; the dark-screen test expects exactly this value to be restored.
    std::shared_ptr<RecordingScreenBrightness> brightness = std::make_shared<RecordingScreenBrightness>(0.8);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // A phone-sized offscreen window at scale 2. The tests treat 47 as the top inset and 34 as the
    // bottom inset.
    OffscreenHost host{{{390, 844}, 2.0, {47, 0, 34, 0}, UserInterfaceIdiom::phone, 60, Color::black()}};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<CameraOverlayView> overlay;
    std::vector<std::pair<bool, bool>> audioRequests;
    // Read through env.deviceOrientation; tests set it and then call deviceOrientationDidChange.
    int deviceOrientation = 0;

    void SetUp() override {
        permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
        CameraOverlayView::Environment env;
        env.engine.backend = backend;
        env.engine.permissions = permissions;
        env.engine.defaults = Defaults::inMemory();
        env.engine.makeEncoder = [] { return std::make_unique<FakeEncoder>(); };
        env.brightness = brightness;
        env.deviceOrientation = [this] { return deviceOrientation; };
        host.window()->setRootViewController(root);
        host.window()->makeKeyAndVisible();
        // The overlay fills the root view and resizes with it, so host.resize reshapes it for the
        // rotation test.
        overlay = View::make<CameraOverlayView>(env);
        overlay->setTranslatesAutoresizingMaskIntoConstraints(true);
        overlay->setFrame({0, 0, 390, 844});
        overlay->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        root->view()->addSubview(overlay);
        overlay->delegate = delegate;
        // Records each requested microphone and speaker pair instead of starting any audio.
        overlay->requestAudio = [this](bool m, bool s) { audioRequests.emplace_back(m, s); };
        host.renderFrame();
    }
    void TearDown() override {
        // Ending and settling before the reset lets queued capture work finish while the overlay
        // still exists.
        overlay->endPresentation();
        settle();
        overlay.reset();
        loop.runPending();
    }
    void settle() {
        // The empty sync waits for work already queued on the capture queue. The 20 ms of main
        // loop then runs the hops that work posted back to main.
        overlay->engine().captureQueueForTesting()->sync([] {});
        loop.runUntil([] { return false; }, Seconds(0.02));
    }
    // value_or(false) turns a start that never completes within 5 seconds into a failure.
    bool begin(std::optional<CameraPosition> pos = CameraPosition::back, std::optional<std::string> lens = {}) {
        std::optional<bool> ok;
        overlay->beginPresentation("720p", pos, 30, lens, [&](bool r) { ok = r; });
        loop.runUntil([&] { return ok.has_value(); }, Seconds(5));
        return ok.value_or(false);
    }
    // Null when nothing is presented or when the presented controller is not an alert.
    AlertController* presented() { return dynamic_cast<AlertController*>(root->presentedViewController()); }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        if (auto* a = presented())
            for (auto& action : a->actions()) out.push_back(action->title());
        return out;
    }
    // Triggers the first action whose title matches exactly and gives the loop 50 ms to react.
    // ASSERT_TRUE and FAIL here stop only this helper, not the calling test.
    void choose(const std::string& title) {
        auto* a = presented();
        ASSERT_TRUE(a);
        for (auto& action : a->actions())
            if (action->title() == title) {
                action->trigger();
                loop.runUntil([] { return false; }, Seconds(0.05));
                return;
            }
        FAIL() << "no action " << title;
    }
    void dismissMenus() {
        if (root->presentedViewController()) root->dismiss(false);
        // Waits up to 3 seconds for the dismissal to finish, so the next menu can be presented.
        loop.runUntil([&] { return !root->presentedViewController(); }, Seconds(3));
    }
};

} // namespace

TEST_F(Overlay, LiveLookWithPreviewPillAndBars) {
    ASSERT_TRUE(begin());
    // One frame for the preview.
    auto input = std::dynamic_pointer_cast<SyntheticCameraDevice>(overlay->engine().session().input());
    // The frame is delivered only because the test pushes it; a null input or a refused push fails
    // here.
    ASSERT_TRUE(input && input->pushFrame(1'000'000));
    settle();
    loop.runUntil([&] { return overlay->liveBadge().text() == "LIVE CAMERA" && overlay->previewView()->conversions() > 0; },
                  Seconds(2));
    loop.runPending();
    EXPECT_EQ(overlay->liveBadge().text(), "LIVE CAMERA");
    // The window is portrait, so 720p is reported as 720 wide by 1280 tall.
    EXPECT_EQ(overlay->resolutionLabel().text(), "720 \u00D7 1280 \u00B7 30 fps");
    EXPECT_EQ(overlay->lensButton().currentTitle(), "Lens \u00B7 Automatic");
    EXPECT_EQ(overlay->lensButton().accessibilityLabel(), "Camera lens: Rear \u00B7 Automatic. Choose another lens.");
    EXPECT_EQ(overlay->connectionLabel().text(), "Keep Tolvaren open \u2022 Microphone and speaker off");
    EXPECT_TRUE(overlay->flipButton().isEnabled());
    EXPECT_FALSE(overlay->previewView()->isMirrored());
    const auto& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("camera-overlay-live.png", "camera")));
    // The picture fills the middle (the pattern is never black there); the bar sits above the
    // home indicator and the pill below the status bar.
    auto bar = overlay->closeButton().convertRectTo(overlay->closeButton().bounds(), nullptr);
    // 844 minus the 34 bottom inset minus a 16 margin, plus 1 of tolerance, puts the bar's bottom
    // at or above 795.
    EXPECT_LE(bar.y() + bar.height(), 844 - 34 - 16 + 1);
    auto pill = overlay->liveBadge().convertRectTo(overlay->liveBadge().bounds(), nullptr);
    // 47 plus 12, so the pill sits at least 59 below the top of the window.
    EXPECT_GE(pill.y(), 47 + 12);
    const auto mid = img.pixelAt({195, 420});
    // A summed RGB above 30 at the centre means the preview drew the pattern rather than leaving
    // black.
    EXPECT_GT(int(mid.r) + mid.g + mid.b, 30);
}

// Each row gives the audio state and the text expected. An error replaces the microphone and
// speaker line only while desktop audio is supported; when it is not, the keep-open line shows and
// the audio button hides.
TEST_F(Overlay, AudioStatusLine) {
    struct Case {
        bool supported, mic, speaker;
        std::optional<std::string> error;
        std::string text;
    } cases[] = {
        {true, true, false, std::nullopt, "Microphone on \u2022 Speaker off"},
        {true, false, true, std::nullopt, "Microphone off \u2022 Speaker on"},
        {true, true, true, "Speaker busy", "Speaker busy"},
        {false, true, true, "Speaker busy", "Keep Tolvaren open while the camera streams"},
        {false, false, false, std::nullopt, "Keep Tolvaren open while the camera streams"},
    };
    int stops = 0;
    overlay->stopAudio = [&] { ++stops; };
    for (auto& c : cases) {
        overlay->setDesktopAudioSupported(c.supported);
        overlay->updateAudioStatus(c.mic, c.speaker, c.error);
        EXPECT_EQ(overlay->connectionLabel().text(), c.text);
        EXPECT_EQ(overlay->audioButton().isHidden(), !c.supported);
    }
    // stopAudio fires once, on the first change to unsupported; the second unsupported row changes
    // nothing.
    EXPECT_EQ(stops, 1); // the second "unsupported" changed nothing
    // Ending the presentation sets supported back to true and shows the audio button again.
    overlay->endPresentation();
    EXPECT_TRUE(overlay->desktopAudioSupported());
    EXPECT_FALSE(overlay->audioButton().isHidden());
}

TEST_F(Overlay, LightFollowsTheCamera) {
    ASSERT_TRUE(begin());
    EXPECT_TRUE(overlay->torchButton().isEnabled());
    EXPECT_EQ(overlay->torchButton().currentTitle(), "Light");
    overlay->torchTapped();
    settle();
    // The torch change reaches the button asynchronously, so the test polls for the new title.
    loop.runUntil([&] { return overlay->torchButton().currentTitle() == "Light on"; }, Seconds(2));
    EXPECT_EQ(overlay->torchButton().currentTitle(), "Light on");
    EXPECT_EQ(overlay->torchButton().accessibilityValue(), "On");
    EXPECT_EQ(overlay->torchButton().currentTitleColor(), Color::fromHex("#ffd60a"));
    // Front: the light is out and unusable; the preview mirrors, the stream does not.
    overlay->flipTapped();
    settle();
    EXPECT_FALSE(overlay->torchButton().isEnabled());
    // A disabled light is drawn at 0.35 alpha, the same dimming the flip button gets without a
    // second lens.
    EXPECT_DOUBLE_EQ(overlay->torchButton().alpha(), 0.35);
    EXPECT_EQ(overlay->torchButton().currentTitle(), "Light");
    EXPECT_TRUE(overlay->previewView()->isMirrored());
    // The rear device's torch is off after the flip, not just the button.
    EXPECT_FALSE(backend->device("synthetic-triple")->torchOn());
    EXPECT_EQ(overlay->lensButton().currentTitle(), "Lens \u00B7 Front");
    EXPECT_GE(delegate->changes, 1);
    auto input = std::dynamic_pointer_cast<SyntheticCameraDevice>(overlay->engine().session().input());
    ASSERT_TRUE(input && input->pushFrame(2'000'000));
    settle();
    // The streamed frame is the camera's picture turned upright, never mirrored.
    auto frame = overlay->engine().session().latestFrame();
    ASSERT_TRUE(frame);
    // In a portrait window the upright 720p frame is 720 wide; the mirroring is on the preview
    // only.
    EXPECT_EQ(frame->width, 720);
}

TEST_F(Overlay, EndingBeforeTheStartCompletesVoidsIt) {
    bool called = false;
    // Ended before the loop runs, so the start never gets to complete.
    overlay->beginPresentation("720p", CameraPosition::back, 30, std::nullopt, [&](bool) { called = true; });
    overlay->endPresentation();
    settle();
    loop.runUntil([] { return false; }, Seconds(0.05));
    // The start's completion is never delivered once the presentation has ended.
    EXPECT_FALSE(called);
    EXPECT_EQ(overlay->liveBadge().text(), "STARTING");
    EXPECT_EQ(overlay->presentationGeneration(), 2);
    // The idle timer stays enabled because the presentation never went live.
    EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
}

TEST_F(Overlay, DarkScreenDimsOnceAndRestores) {
    ASSERT_TRUE(begin());
    overlay->sleepTapped();
    // Asking for the dark screen again while it is on records no second brightness change and no
    // second report.
    overlay->setScreenSaver(true, true); // nothing more, no second report
    EXPECT_EQ(brightness->changes(), std::vector<double>{0.0});
    EXPECT_EQ(delegate->changes, 1);
    ASSERT_TRUE(overlay->darkScreen());
    EXPECT_FALSE(overlay->darkScreen()->isHidden());
    // The dark screen must be the topmost subview, so it covers every control.
    EXPECT_EQ(overlay->subviews().back().get(), overlay->darkScreen());
    EXPECT_EQ(overlay->captureSettings()["screenSaver"], true);
    ASSERT_TRUE(overlay->darkMicrophoneLabel());
    EXPECT_TRUE(overlay->darkMicrophoneLabel()->isHidden());
    // The microphone label shows whenever the microphone runs, even on the dark screen.
    overlay->updateAudioStatus(true, true, std::nullopt); // a running microphone shows, dark or not
    EXPECT_FALSE(overlay->darkMicrophoneLabel()->isHidden());
    host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("camera-overlay-dark.png", "camera")));
    overlay->endPresentation();
    // Ending restores the 0.8 read at setup.
    EXPECT_EQ(brightness->changes(), (std::vector<double>{0.0, 0.8}));
    EXPECT_TRUE(overlay->darkScreen()->isHidden());
    EXPECT_EQ(delegate->changes, 1); // the end does not report
}

TEST_F(Overlay, DesktopSettingsApplyAndReport) {
    ASSERT_TRUE(begin());
    const int before = delegate->changes;
    overlay->applySettings("1080p", CameraPosition::back, 60, true, std::nullopt);
    // Two reports are expected, one for the dark screen and one for the new mode, so the test
    // waits for both.
    loop.runUntil([&] { return delegate->changes >= before + 2; }, Seconds(5));
    EXPECT_EQ(overlay->engine().config().currentResolution, "1920x1080");
    EXPECT_EQ(overlay->resolutionLabel().text(), "1080 \u00D7 1920 \u00B7 60 fps");
    EXPECT_TRUE(overlay->screenSaver());
    EXPECT_EQ(delegate->changes, before + 2); // once from the dark screen, once from the settings
    EXPECT_TRUE(overlay->lensButton().isEnabled());
    // A hidden overlay ignores a late completion.
    overlay->setHidden(true);
    overlay->applySettings("480p", std::nullopt, std::nullopt, false, std::nullopt);
    settle();
    EXPECT_TRUE(overlay->screenSaver());
    overlay->setHidden(false);
}

TEST_F(Overlay, MenusAndTheirChoices) {
    ASSERT_TRUE(begin());
    // Audio: not set up on the desktop, then the sheet with the flags.
    overlay->audioTapped();
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->title(), "Audio setup needed");
    EXPECT_EQ(titles(), std::vector<std::string>{"OK"});
    dismissMenus();
    // The flags sheet appears only once desktop audio is available; before that, the sheet just
    // explains with OK.
    overlay->setDesktopAudioAvailable(true);
    overlay->updateAudioStatus(true, false, std::nullopt);
    overlay->audioTapped();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Turn microphone off", "Turn speaker on", "Turn both off", "Cancel"}));
    choose("Turn microphone off");
    overlay->audioTapped();
    choose("Turn speaker on");
    overlay->audioTapped();
    choose("Turn both off");
    // Requests come from the last reported status, not from earlier requests. With the microphone
    // reported on and the speaker off, "Turn speaker on" asks for true and true even after "Turn
    // microphone off" was chosen.
    EXPECT_EQ(audioRequests, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {false, false}}));

    // Lens: every lens with modes, the current one ticked; choosing reconfigures.
    overlay->lensTapped();
    // All three rear lenses and the front camera, with the current choice marked by a tick.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Rear \u00B7 Automatic \u2713", "Rear \u00B7 Main", "Rear \u00B7 Telephoto",
                                                  "Rear \u00B7 Ultra-wide", "Front camera", "Cancel"}));
    choose("Rear \u00B7 Telephoto");
    settle();
    EXPECT_EQ(overlay->engine().lensId(), "synthetic-tele");
    EXPECT_EQ(overlay->lensButton().currentTitle(), "Lens \u00B7 Telephoto");
    EXPECT_EQ(overlay->lensButton().accessibilityLabel(), "Camera lens: Rear \u00B7 Telephoto. Choose another lens.");

    // Video: the current lens's sizes; a frame rate keeps the lens.
    overlay->videoTapped();
    // Stabilization comes first, then the current lens's sizes from largest to smallest.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Stabilization \u00B7 Responsive", "1920 \u00D7 1080", "1280 \u00D7 720",
                                                  "640 \u00D7 480", "640 \u00D7 360", "Cancel"}));
    choose("1280 \u00D7 720");
    // Choosing a size does not apply it at once; a frame rate sheet follows.
    ASSERT_TRUE(loop.runUntil([&] { return presented() && presented()->title() == "Frame rate"; }, Seconds(3)));
    EXPECT_EQ(titles(), (std::vector<std::string>{"15 fps", "20 fps", "24 fps", "25 fps", "30 fps", "50 fps", "60 fps", "Cancel"}));
    choose("60 fps");
    settle();
    EXPECT_EQ(overlay->engine().config().currentResolution, "1280x720");
    EXPECT_EQ(overlay->engine().config().targetFps, 60);
    // Changing the mode keeps the chosen telephoto lens.
    EXPECT_EQ(overlay->engine().lensId(), "synthetic-tele");

    // Stabilisation: ticks the current policy; choosing reports.
    dismissMenus();
    overlay->videoTapped();
    choose("Stabilization \u00B7 Responsive");
    ASSERT_TRUE(loop.runUntil([&] { return presented() && presented()->title() == "Device stabilization"; }, Seconds(3)));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Responsive \u00B7 low delay \u2713", "Maximum \u00B7 buffered video", "Cancel"}));
    // Waits for the sheet's fade so the screenshot shows it fully drawn.
    loop.runUntil([] { return false; }, Seconds(0.6)); // the sheet's fade ends
    host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("camera-overlay-menu.png", "camera")));
    const int before = delegate->changes;
    choose("Maximum \u00B7 buffered video");
    settle();
    EXPECT_EQ(overlay->engine().stabilizationPolicy(), "maximum");
    // Choosing a policy reports exactly once.
    EXPECT_EQ(delegate->changes, before + 1);
    dismissMenus();
    overlay->videoTapped();
    EXPECT_EQ(titles().front(), "Stabilization \u00B7 Maximum");
    dismissMenus();
    overlay->closeTapped();
    EXPECT_EQ(delegate->closes, 1);
}

// Each row pairs a device orientation code with the orientation expected. Rows with a previous
// orientation feed that one first, so the flat code has something to keep; the other rows restart
// the presentation so nothing carries over.
TEST_F(Overlay, OrientationRules) {
    struct Case {
        int device;
        std::optional<VideoOrientation> last;
        VideoOrientation want;
    } cases[] = {
        {1, std::nullopt, VideoOrientation::portrait},
        {2, std::nullopt, VideoOrientation::portraitUpsideDown},
        {3, std::nullopt, VideoOrientation::landscapeRight},
        {4, std::nullopt, VideoOrientation::landscapeLeft},
        {5, VideoOrientation::landscapeLeft, VideoOrientation::landscapeLeft}, // flat: keeps the last
        {0, std::nullopt, VideoOrientation::portrait},                         // portrait window
    };
    ASSERT_TRUE(begin());
    for (auto& c : cases) {
        if (c.last) {
            deviceOrientation = int(*c.last) == 4 ? 4 : int(*c.last);
            overlay->deviceOrientationDidChange();
            loop.runPending();
            // The second drain runs work that the first one posts.
            loop.runPending();
        } else {
            overlay->endPresentation();
            begin();
        }
        deviceOrientation = c.device;
        overlay->deviceOrientationDidChange();
        loop.runPending();
        loop.runPending();
        EXPECT_EQ(overlay->lastCameraOrientation(), c.want) << c.device;
        EXPECT_EQ(overlay->engine().videoOrientation(), c.want) << c.device;
    }
}

namespace {
// The running session's input as a synthetic device, or null if it is not one.
std::shared_ptr<SyntheticCameraDevice> capturing(CameraOverlayView& overlay) {
    return std::dynamic_pointer_cast<SyntheticCameraDevice>(overlay.engine().session().input());
}
} // namespace

TEST_F(Overlay, LiveOnlyWhileFramesFlowAndAFailedRestartShowsStopped) {
    ASSERT_TRUE(begin());
    settle();
    EXPECT_EQ(overlay->liveBadge().text(), "STARTING"); // started, but no frame yet
    ASSERT_TRUE(capturing(*overlay)->pushFrame(1'000'000));
    loop.runUntil([&] { return overlay->liveBadge().text() == "LIVE CAMERA"; }, Seconds(2));
    EXPECT_EQ(overlay->liveBadge().text(), "LIVE CAMERA");
    // Frames stop: no longer live.
    loop.runUntil([&] { return overlay->liveBadge().text() != "LIVE CAMERA"; },
                  Seconds(CameraOverlayView::kFrameStallSeconds + 1));
    EXPECT_EQ(overlay->liveBadge().text(), "STARTING");
    // A new frame makes the badge live again.
    ASSERT_TRUE(capturing(*overlay)->pushFrame(2'000'000));
    ASSERT_TRUE(loop.runUntil([&] { return overlay->liveBadge().text() == "LIVE CAMERA"; }, Seconds(2)));
    // A new resolution the device cannot start.
    std::vector<std::string> errors;
    overlay->engine().setOnError([&](const std::string& e) { errors.push_back(e); });
    // Only the next start fails, so the restart for the new resolution is the one that fails.
    capturing(*overlay)->failNextStart("The camera is in use by another application");
    overlay->applySettings(std::string("1080p"), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The badge and the error reach main by separate hops, in either order.
    loop.runUntil([&] { return overlay->liveBadge().text() == "CAMERA STOPPED" && !errors.empty(); }, Seconds(3));
    EXPECT_EQ(overlay->liveBadge().text(), "CAMERA STOPPED");
    EXPECT_EQ(errors, std::vector<std::string>{"The camera is in use by another application"});
    // Once stopped, the flip button is disabled.
    EXPECT_FALSE(overlay->flipButton().isEnabled());
}

TEST_F(Overlay, AStartThatFailsGivesTheDevicesReason) {
    std::vector<std::string> errors;
    overlay->engine().setOnError([&](const std::string& e) { errors.push_back(e); });
    // The failure is set before begin, so the very first start fails.
    backend->device("synthetic-triple")->failNextStart("The camera is in use by another application");
    EXPECT_FALSE(begin());
    EXPECT_EQ(overlay->liveBadge().text(), "CAMERA STOPPED");
    EXPECT_EQ(errors, std::vector<std::string>{"The camera is in use by another application"});
}

TEST_F(Overlay, FlipIsDimmedWithoutALensFacingTheOtherWay) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<SyntheticCameraDevice>> lenses;
        bool flips;
    };
    // The single rear lens comes from a separate backend; devicesForTesting brings back the
    // fixture's full set for the second row.
    auto rear = SyntheticCameraBackend::singleRearCamera(SyntheticCameraDevice::Pacing::pushed)->devices();
    const std::vector<Case> cases = {
        {"laptop: one rear camera", {std::dynamic_pointer_cast<SyntheticCameraDevice>(rear.front())}, false},
        {"phone: rear and front", backend->devicesForTesting(), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        overlay->endPresentation();
        settle();
        // Each row ends the running presentation and swaps the lenses before starting again.
        backend->setDevices(c.lenses);
        ASSERT_TRUE(begin());
        EXPECT_EQ(overlay->flipButton().isEnabled(), c.flips);
        EXPECT_EQ(overlay->flipButton().alpha(), c.flips ? 1.0 : 0.35);
        // Tapping it anyway (a queued tap) keeps the mode and the lens, with no error.
        std::vector<std::string> errors;
        overlay->engine().setOnError([&](const std::string& e) { errors.push_back(e); });
        const int changes = delegate->changes;
        overlay->flipTapped();
        // Up to 3 seconds for a report from the flip; the checks below hold either way.
        loop.runUntil([&] { return delegate->changes > changes; }, Seconds(3));
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(overlay->engine().isRunning());
        // Without a front lens, the flip leaves the camera on the back.
        EXPECT_EQ(overlay->engine().position(), c.flips ? CameraPosition::front : CameraPosition::back);
        EXPECT_EQ(delegate->closes, 0);
    }
}

TEST_F(Overlay, PreviewConvertsEachNewFrameOnceAndOffMain) {
    ASSERT_TRUE(begin());
    auto* preview = overlay->previewView();
    // One frame at a time: each must be converted exactly once before the next is pushed.
    for (std::uint64_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(capturing(*overlay)->pushFrame(std::int64_t(n) * 1'000'000));
        settle();
        loop.runUntil([&] { return preview->conversions() == n; }, Seconds(2));
        // Ticks without a new frame convert nothing.
        loop.runUntil([] { return false; }, Seconds(0.2));
        EXPECT_EQ(preview->conversions(), n);
    }
    // No conversion ran on the main thread.
    EXPECT_EQ(preview->conversionsOnMain(), 0u);
    const auto& img = host.renderFrame();
    const auto mid = img.pixelAt({195, 420});
    EXPECT_GT(int(mid.r) + mid.g + mid.b, 30);
}

TEST_F(Overlay, TurningTheWindowReorientsTheStreamAndTheReport) {
    ASSERT_TRUE(begin());
    settle();
    auto report = overlay->captureSettings();
    // In portrait the report is taller than it is wide.
    EXPECT_LT(report.at("width").as_int64(), report.at("height").as_int64());
    const int changes = delegate->changes;
    // Turns the window to landscape with the insets moved to match, which must reorient the stream
    // and report once.
    host.resize({844, 390}, {0, 47, 21, 34}, 0);
    host.renderFrame();
    loop.runUntil([&] { return delegate->changes > changes; }, Seconds(3));
    EXPECT_EQ(overlay->engine().videoOrientation(), VideoOrientation::landscapeRight);
    report = overlay->captureSettings();
    // In landscape the same 720p mode is reported as 1280 by 720.
    EXPECT_EQ(std::pair(report.at("width").as_int64(), report.at("height").as_int64()), std::pair(std::int64_t(1280), std::int64_t(720)));
    EXPECT_EQ(delegate->changes, changes + 1);
    // Back to portrait, the orientation must follow again.
    host.resize({390, 844}, {47, 0, 34, 0}, 0);
    host.renderFrame();
    loop.runUntil([&] { return delegate->changes > changes + 1; }, Seconds(3));
    EXPECT_EQ(overlay->engine().videoOrientation(), VideoOrientation::portrait);
}

TEST_F(Overlay, CameraButtonsCarryTheirOwnSymbols) {
    // Each button's normal image must be a template drawing of its own.
    std::vector<std::pair<const char*, Button*>> buttons = {{"flip", &overlay->flipButton()},
                                                           {"light", &overlay->torchButton()},
                                                           {"video", &overlay->videoButton()},
                                                           {"stop", &overlay->closeButton()},
                                                           {"microphone", &overlay->audioButton()}};
    std::vector<std::vector<std::uint8_t>> alphas;
    for (auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        auto image = button->imageForState(ControlState::normal);
        ASSERT_TRUE(image && !image->isNull());
        EXPECT_EQ(image->renderingMode(), ImageRenderingMode::alwaysTemplate);
        std::vector<std::uint8_t> alpha;
        int inked = 0;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) {
                alpha.push_back(image->pixel(x, y).a);
                // Counts pixels with alpha above 128 as ink.
                inked += image->pixel(x, y).a > 128;
            }
        // A drawing, not a blot: some ink, most of the box clear.
        EXPECT_GT(inked, 20);
        // At most two thirds of all pixels inked, in integer arithmetic, so a filled square fails.
        EXPECT_LT(inked, int(alpha.size()) * 2 / 3);
        // Every button's alpha pattern must differ from all earlier ones, so no two share a
        // symbol.
        for (auto& other : alphas) EXPECT_NE(alpha, other);
        alphas.push_back(std::move(alpha));
    }
    // The light's symbol fills when the light is on.
    ASSERT_TRUE(begin());
    const auto off = overlay->torchButton().imageForState(ControlState::normal)->surface();
    overlay->torchTapped();
    loop.runUntil([&] { return overlay->engine().isTorchOn() && overlay->torchButton().currentTitle() == "Light on"; },
                  Seconds(3));
    // With the light on, the torch image's surface must differ from the off one.
    EXPECT_NE(overlay->torchButton().imageForState(ControlState::normal)->surface(), off);
    host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("camera-overlay-symbols.png", "camera")));
}
