// Camera mode control against a recording camera screen and session client.
#include "Quorvellan/app/CameraModeControl.hpp"

#include "platform/device/Application.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/app/AppFakes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quorvellan;
using namespace platform;

namespace {

// The main loop runs on a virtual clock, so posted work runs only at runPending and time moves
// only when a test advances it. Camera, client and host hooks all append to one call log, which
// keeps their order.
struct CameraMode : ::testing::Test {
    MainLoop& loop = MainLoop::installForTesting(std::make_shared<VirtualClock>());
    qvtest::CallLog log = qvtest::makeCallLog();
    std::shared_ptr<qvtest::RecordingCamera> camera = std::make_shared<qvtest::RecordingCamera>(log);
    std::shared_ptr<qvtest::RecordingSessionClient> client =
        std::make_shared<qvtest::RecordingSessionClient>(log, *Url::parse("http://127.0.0.1:9"), "tok");
    std::shared_ptr<RecordingMediaPermissions> permissions = std::make_shared<RecordingMediaPermissions>();
    // Read through host.connectionStatus; a test changes it to see how late answers are judged.
    std::string status = "CONNECTED";
    bool active = true, secondScreen = false, demo = false;
    std::optional<std::string> platformName;
    std::vector<std::string> alerts;
    std::shared_ptr<CameraModeControl> control;

    void SetUp() override {
        // Every hook reads or writes fixture fields, so a test changes what the control sees by
        // assigning those fields.
        CameraModeControl::Host host;
        host.connectionStatus = [this] { return status; };
        host.desktopPlatform = [this] { return platformName; };
        host.isDemoMode = [this] { return demo; };
        host.applicationActive = [this] { return active; };
        host.client = [this] { return std::static_pointer_cast<SessionClient>(client); };
        host.showAlert = [this](const std::string& t, const std::string& m) { alerts.push_back(t + ": " + m); };
        host.showPermissionHelp = [this](const std::string& m, bool settings) {
            alerts.push_back(std::string(settings ? "help+settings: " : "help: ") + m);
        };
        host.secondScreenVisible = [this] { return secondScreen; };
        host.dismissSecondScreenMode = [this](bool notify) {
            secondScreen = false;
            log->push_back(std::string("dismissSecondScreenMode(") + (notify ? "true" : "false") + ")");
        };
        host.setPagerScrollEnabled = [this](bool e) { log->push_back(std::string("pager(") + (e ? "on" : "off") + ")"); };
        // The value 2 returned here is what applyInputOrientation later receives when the camera
        // closes.
        host.allowAllOrientations = [] { return std::optional<int>(2); };
        host.applyInputOrientation = [this](int m) { log->push_back("applyInputOrientation(" + std::to_string(m) + ")"); };
        control = std::make_shared<CameraModeControl>(camera, permissions, host);
        control->installCameraOverlay();
        // Cleared after the overlay is installed, so each test's log starts with its own calls.
        log->clear();
    }
    bool has(const std::string& entry) const { return std::find(log->begin(), log->end(), entry) != log->end(); }
};

// Counts the camera video and microphone packets it is handed, from any thread.
class CountingMediaSender final : public MediaSender {
public:
    // Any channel other than camera video counts as audio; the counters are atomic because the
    // streaming thread increments them while main reads them.
    bool send(const MediaPacket& packet, std::chrono::nanoseconds) override {
        (packet.header.mediaChannel() == MediaChannel::cameraVideo ? video : audio).fetch_add(1);
        return true;
    }
    std::atomic<int> video{0}, audio{0};
};

} // namespace

TEST_F(CameraMode, TheFourConsentStates) {
    struct Case {
        AuthorizationStatus status;
        std::optional<bool> answer;
        bool opens;
        std::string alert;
    } cases[] = {
        {AuthorizationStatus::authorized, std::nullopt, true, ""},
        {AuthorizationStatus::notDetermined, true, true, ""},
        {AuthorizationStatus::notDetermined, false, false,
         "help+settings: Allow Tolvaren to use your camera in Settings. Then return and start Camera again. Your "
         "microphone is not needed."},
        {AuthorizationStatus::denied, std::nullopt, false,
         "help+settings: Allow Tolvaren to use your camera in Settings. Then return and start Camera again. Your "
         "microphone is not needed."},
        {AuthorizationStatus::restricted, std::nullopt, false,
         "help: Camera access is restricted on this device. Check Screen Time or ask your device administrator."},
    };
    for (auto& c : cases) {
        permissions->setStatus(MediaType::video, c.status);
        // The microphone is always authorized here, so only the camera status decides each case.
        permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
        alerts.clear();
        log->clear();
        control->requestCameraMode(CameraSettings{});
        // The answer is given after the request, and runPending delivers it on main before the
        // outcome is checked.
        if (c.answer) permissions->answerNext(*c.answer);
        loop.runPending();
        EXPECT_EQ(control->isVisible(), c.opens);
        EXPECT_EQ(has("camera.beginPresentation"), c.opens);
        EXPECT_EQ(alerts.empty() ? "" : alerts[0], c.alert);
        // A refused start still tells the desktop the camera is off, with back facing and no
        // reason.
        if (!c.opens) {
            EXPECT_TRUE(has("client.sendCameraStatus(false,back,none)"));
        }
        // Closing between cases makes each case start from a hidden camera.
        control->dismissCameraMode(false);
    }
}

TEST_F(CameraMode, StartReportsSettingsAndCloseReportsOff) {
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
    secondScreen = true;
    CameraSettings s;
    s.screenSaver = true;
    control->requestCameraMode(s);
    // The second screen closes (and says so) before the camera opens.
    ASSERT_TRUE(has("dismissSecondScreenMode(true)"));
    // The recording camera holds the start callback; calling it with true completes a successful
    // start, after which presentation, screen saver and status follow in the order below.
    ASSERT_TRUE(camera->pendingStart);
    camera->pendingStart(true);
    std::vector<std::string> want = {"dismissSecondScreenMode(true)", "pager(off)",
                                     "camera.setDesktopAudioSupported(true)", "camera.beginPresentation",
                                     "camera.setScreenSaver(true,true)", "client.sendCameraStatus(true,back,capture)"};
    EXPECT_EQ(*log, want);
    log->clear();
    // A second activation while up reports the settings rather than "off".
    control->activateCameraMode(true, s);
    EXPECT_EQ(*log, std::vector<std::string>{"client.sendCameraStatus(true,back,capture)"});
    log->clear();
    // Entering the background closes the camera: presentation ends, the orientation from
    // allowAllOrientations is applied, paging returns and the off report is sent.
    NotificationCenter::defaultCenter().post(platform::kApplicationDidEnterBackground);
    EXPECT_EQ(*log, (std::vector<std::string>{"camera.endPresentation", "applyInputOrientation(2)", "pager(on)",
                                              "client.sendCameraStatus(false,back,none)"}));
    EXPECT_FALSE(control->isVisible());
}

TEST_F(CameraMode, LateAnswersOpenNothing) {
    permissions->setStatus(MediaType::video, AuthorizationStatus::notDetermined);
    control->requestCameraMode(CameraSettings{});
    // With video undetermined the request waits on the permission dialog.
    EXPECT_TRUE(control->cameraStartPending());
    // Backgrounded while the dialog is up: the desktop hears "off", the later grant opens nothing.
    control->dismissCameraMode(true);
    EXPECT_TRUE(has("client.sendCameraStatus(false,back,none)"));
    log->clear();
    permissions->answerNext(true);
    loop.runPending();
    EXPECT_FALSE(control->isVisible());
    EXPECT_TRUE(log->empty());
    // Granted after the connection dropped: reported off, nothing opens.
    permissions->setStatus(MediaType::video, AuthorizationStatus::notDetermined);
    control->requestCameraMode(CameraSettings{});
    // The connection drops after the request but before the answer, so the grant is judged against
    // the status at answer time.
    status = "DISCONNECTED";
    permissions->answerNext(true);
    loop.runPending();
    EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(*log, std::vector<std::string>{"client.sendCameraStatus(false,back,none)"});
}

TEST_F(CameraMode, MicrophoneConsentOnlyWhereDesktopAudioExists) {
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    // For Windows no microphone is requested and desktop audio is reported unsupported; for macos
    // only audio is requested, because video is already authorized.
    platformName = "Windows";
    control->requestCameraMode(CameraSettings{});
    EXPECT_TRUE(permissions->requests().empty());
    EXPECT_TRUE(has("camera.setDesktopAudioSupported(false)"));
    control->dismissCameraMode(false);
    platformName = "macos";
    control->requestCameraMode(CameraSettings{});
    ASSERT_EQ(permissions->requests(), std::vector<MediaType>{MediaType::audio});
    // A denied microphone only changes the audio status text; the camera still opens.
    permissions->answerNext(false);
    loop.runPending();
    EXPECT_TRUE(has("camera.updateAudioStatus(Microphone access denied \u2022 Camera still works)"));
    EXPECT_TRUE(control->isVisible());
}

TEST_F(CameraMode, LaunchButtonAndEngineErrors) {
    // In demo mode the launch button refuses with an alert instead of opening.
    demo = true;
    control->cameraLaunchTapped();
    EXPECT_EQ(alerts, std::vector<std::string>{"Connect a computer: Pair with a computer to use Camera."});
    demo = false;
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
    control->cameraLaunchTapped();
    ASSERT_TRUE(control->isVisible());
    // Video packets reach the client (this one has no media sender: through main); an engine error
    // closes and explains.
    MediaPacket p;
    // onVideoPacket accepts the packet at once, but without a media sender it is sent from main,
    // so runPending is needed before the client sees it.
    EXPECT_TRUE(camera->onVideoPacket(p));
    loop.runPending();
    EXPECT_TRUE(has("client.sendMediaPacket"));
    camera->onError("The camera is in use by another application");
    loop.runPending();
    EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(alerts.back(), "Camera Unavailable: The camera is in use by another application");
    // The desktop hears the reason in the off report.
    EXPECT_TRUE(has("client.sendCameraStatus(false,back,error:The camera is in use by another application)"));
    // A start that fails closes the mode and tells the desktop.
    log->clear();
    control->requestCameraMode(CameraSettings{});
    // Failing the held start closes the mode and reports off.
    camera->pendingStart(false);
    EXPECT_FALSE(control->isVisible());
    EXPECT_TRUE(has("client.sendCameraStatus(false,back,none)"));
}

TEST_F(CameraMode, MicrophonePacketsHopToMainAndAreDroppedWhenLateOrHidden) {
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
    control->requestCameraMode(CameraSettings{});
    loop.runPending();
    ASSERT_TRUE(control->isVisible());
    auto sends = [&] { return std::count(log->begin(), log->end(), "client.sendMediaPacket"); };
    struct Case { std::int64_t waitNanos; bool hide; long sent; };
    // A packet that waited 59,999,999 ns is still sent; one that waited 60,000,000 ns is dropped;
    // with the mode hidden it is dropped even without waiting.
    for (auto c : {Case{59'999'999, false, 1}, Case{60'000'000, false, 0}, Case{0, true, 0}}) {
        if (c.hide) control->dismissCameraMode(false);
        log->clear();
        // The camera's call always reports acceptance; dropping happens later on main.
        EXPECT_TRUE(camera->onAudioPacket(MediaPacket{}));
        loop.virtualClock()->advanceNanos(c.waitNanos);
        loop.runPending();
        EXPECT_EQ(sends(), c.sent) << c.waitNanos << c.hide;
    }
    log->clear();
    // One audio status reaches both the client and the camera's on-screen text.
    camera->onAudioStatus(7, true, false, std::string("x"));
    loop.runPending();
    EXPECT_TRUE(has("client.sendCameraAudioStatus"));
    EXPECT_TRUE(has("camera.updateAudioStatus(x)"));
}

// The camera streams from its own thread (standing in for the encoder and the audio queue) while main
// moves to another client: once the hand-over returns, video and microphone packets leave through the
// new client's sender and none through the old one's, and the streaming thread never reads the
// client main replaces.
TEST_F(CameraMode, StreamingMovesToTheNewClientsSenderWhenTheClientChanges) {
    auto oldSender = std::make_shared<CountingMediaSender>(),
         newSender = std::make_shared<CountingMediaSender>();
    client->sender = oldSender;
    // Called after assigning the sender so the control starts streaming to the old sender.
    control->sessionClientChanged();
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
    control->requestCameraMode(CameraSettings{});
    loop.runPending();
    ASSERT_TRUE(control->isVisible());

    std::mutex mutex;
    std::condition_variable roundDone;
    int rounds = 0;
    bool stop = false;
    std::thread streaming([&] {
        const MediaPacket video(MediaPacketHeader(MediaChannel::cameraVideo, MediaPacketType::data,
                                                  MediaFlags::compressed(), 0, 1, 0),
                                {1});
        const MediaPacket audio(MediaPacketHeader(MediaChannel::microphoneAudio, MediaPacketType::data,
                                                  MediaFlags::none(), 0, 1, 0),
                                {2});
        for (;;) {
            camera->onVideoPacket(video);
            camera->onAudioPacket(audio);
            // Each round ends under the lock, and stop is read there, so the thread finishes the
            // round in which it sees stop.
            std::lock_guard lock(mutex);
            ++rounds;
            roundDone.notify_all();
            if (stop)
                return;
        }
    });
    // Waits (at most 10 s) until the thread has streamed `more` further rounds.
    auto streamed = [&](int more) {
        std::unique_lock lock(mutex);
        const int target = rounds + more;
        return roundDone.wait_for(lock, std::chrono::seconds(10), [&] { return rounds >= target; });
    };
    // Fifty rounds before the hand-over make sure the old sender has counted both kinds of packet.
    EXPECT_TRUE(streamed(50));
    auto next =
        std::make_shared<qvtest::RecordingSessionClient>(log, *Url::parse("http://127.0.0.1:10"), "tok");
    next->sender = newSender;
    client = next;
    // The counts read right after this returns are the old sender's final totals; any later send
    // to it would raise them.
    control->sessionClientChanged();
    const int oldVideo = oldSender->video, oldAudio = oldSender->audio;
    // Fifty more rounds must all land on the new sender.
    EXPECT_TRUE(streamed(50));
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    // Joining before the final reads stops the counters from changing under the comparisons.
    streaming.join();
    EXPECT_GT(oldVideo, 0);
    EXPECT_GT(oldAudio, 0);
    EXPECT_EQ(oldSender->video, oldVideo) << "no video to the old client after the hand-over";
    EXPECT_EQ(oldSender->audio, oldAudio) << "no microphone packet to the old client after the hand-over";
    EXPECT_GT(newSender->video, 0);
    EXPECT_GT(newSender->audio, 0);
}
