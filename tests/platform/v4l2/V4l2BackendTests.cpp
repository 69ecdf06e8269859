// The V4L2 backend against the scripted driver: listing, a mode change on the running device, the
// driver's own choices read back, and the ways a device says no (busy, unplugged).
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/CaptureSession.hpp"
#include "platform/media/V4l2CameraBackend.hpp"
#include "tests/support/media/V4l2Double.hpp"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <thread>

using namespace platform;
using qvtest::V4l2Double;
using qvtest::V4l2DoubleNode;

namespace {

// Returns the position of the first listed format with exactly this width and height, or nothing.
// select uses it to turn a size into the index that setActiveFormat takes.
std::optional<std::size_t> formatIndex(const CameraDevice& d, int w, int h) {
    auto formats = d.formats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].width == w && formats[i].height == h) return i;
    return std::nullopt;
}

// Frames as the session hands them over, with a wait for the first of a given size.
struct Frames {
    // Guards sizes and errors. The session callbacks fill them on the frame queue's thread while
    // the test thread waits on cv.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> errors;
    // Waits up to five seconds for a frame of w by h at or after position from, and returns false
    // on timeout. Passing the count taken before a reconfiguration ignores frames of that size
    // that arrived earlier.
    bool waitFor(int w, int h, std::size_t from = 0) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] {
            for (std::size_t i = from; i < sizes.size(); ++i)
                if (sizes[i] == std::pair{w, h}) return true;
            return false;
        });
    }
    // Waits up to five seconds for any capture error.
    bool waitForError() {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return !errors.empty(); });
    }
    std::size_t count() {
        std::lock_guard l(m);
        return sizes.size();
    }
};

struct V4l2Test : ::testing::Test {
    // Each test gets a fresh scripted driver. device() registers nodes on it and builds a backend
    // over it.
    std::shared_ptr<V4l2Double> driver = std::make_shared<V4l2Double>();
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.v4l2.frames");
    Frames frames;
    std::unique_ptr<CaptureSession> session = std::make_unique<CaptureSession>();

    void SetUp() override { MainLoop::installForTesting(std::make_shared<SystemClock>()); }
    // The session is destroyed first, while the driver, queue and frames that its callbacks use
    // still exist.
    void TearDown() override { session.reset(); }

    CameraDevicePtr device(V4l2DoubleNode node = V4l2Double::webcam()) {
        driver->addNode(std::move(node));
        auto backend = std::make_shared<V4l2CameraBackend>(driver);
        // Returns the first device the new backend lists, or null if the node did not list as a
        // capture device.
        auto list = backend->devices();
        return list.empty() ? nullptr : list.front();
    }
    // Both callbacks record under frames.m and then call notify_all, so a waiting thread rechecks
    // its predicate.
    void attach(const CameraDevicePtr& d) {
        session->setVideoOrientation(VideoOrientation::landscapeRight);
        session->setVideoOutput(queue, [this](const CameraFramePtr& f) {
            std::lock_guard l(frames.m);
            frames.sizes.emplace_back(f->width, f->height);
            frames.cv.notify_all();
        });
        session->setOnCaptureError([this](const std::string& e) {
            std::lock_guard l(frames.m);
            frames.errors.push_back(e);
            frames.cv.notify_all();
        });
        session->addInput(d);
    }
    void select(const CameraDevicePtr& d, int w, int h, int fps) {
        auto index = formatIndex(*d, w, h);
        ASSERT_TRUE(index);
        // The device must be locked before setActiveFormat and setFrameRate. A failed ASSERT here
        // returns from select only, not from the calling test.
        ASSERT_TRUE(d->lockForConfiguration());
        d->setActiveFormat(*index);
        d->setFrameRate(fps);
        d->unlockForConfiguration();
    }
};

TEST_F(V4l2Test, ListsEachSizeOnceInTheBestPixelFormatWithItsRates) {
    auto d = device();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->uniqueID(), "usb-0000:00:14.0-1/Scripted camera");
    EXPECT_EQ(d->position(), CameraPosition::back);
    auto formats = d->formats();
    // Three sizes, each listed once even though the webcam offers more than one pixel format, and
    // each with rates 30 and 15.
    ASSERT_EQ(formats.size(), 3u);
    for (auto& f : formats) EXPECT_EQ(f.frameRateRanges, (std::vector<FrameRateRange>{{30, 30}, {15, 15}}));
    select(d, 640, 480, 30);
    // The pixel format picked for the size shows in the driver's state only after startCapture has
    // applied it.
    ASSERT_TRUE(d->startCapture([](CameraFramePtr) {}));
    // The webcam lists YUYV first; 4:2:0 planar is preferred where offered.
    EXPECT_EQ(driver->state("/dev/video0").fourcc, std::uint32_t(V4L2_PIX_FMT_YUV420));
    d->stopCapture();
}

TEST_F(V4l2Test, ModeChangeOnTheRunningDeviceRestartsItInTheNewMode) {
    auto d = device();
    ASSERT_TRUE(d);
    select(d, 1280, 720, 30);
    attach(d);
    ASSERT_TRUE(session->startRunning());
    ASSERT_TRUE(frames.waitFor(1280, 720));
    // acceptedMode reports what the device settled on once it is streaming.
    EXPECT_EQ(d->acceptedMode(), (AcceptedCameraMode{1280, 720, 30}));

    // The device takes no format while it streams: another open file is refused.
    const int other = driver->open("/dev/video0", O_RDWR);
    // A second open file asks for 1920x1080 while the first one streams. The driver refuses with
    // EBUSY, as V4L2 does for S_FMT during streaming.
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = 1920;
    fmt.fmt.pix.height = 1080;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
    EXPECT_EQ(driver->ioctl(other, VIDIOC_S_FMT, &fmt), -1);
    EXPECT_EQ(errno, EBUSY);
    driver->close(other);

    for (auto [w, h, fps] : {std::tuple{1920, 1080, 15}, std::tuple{640, 480, 30}}) {
        // Counts frames before the change so that waitFor looks only at frames after it. The mode
        // changes inside begin/commit on the running session, which must stay running and stream
        // the new size.
        const auto from = frames.count();
        session->beginConfiguration();
        select(d, w, h, fps);
        session->commitConfiguration();
        EXPECT_TRUE(session->isRunning());
        ASSERT_TRUE(frames.waitFor(w, h, from)) << w << "x" << h;
        EXPECT_EQ(d->acceptedMode(), (AcceptedCameraMode{w, h, double(fps)}));
        // The driver's own state confirms that size and rate were applied, not merely reported
        // back.
        auto state = driver->state("/dev/video0");
        EXPECT_EQ(std::tuple(state.width, state.height, state.fps), std::tuple(w, h, fps));
    }
    // An unchanged commit leaves the stream alone.
    const auto streamons = driver->calls(VIDIOC_STREAMON);
    // A begin/commit with nothing changed must not issue another STREAMON, so the count stays the
    // same.
    session->beginConfiguration();
    session->commitConfiguration();
    EXPECT_EQ(driver->calls(VIDIOC_STREAMON), streamons);
}

TEST_F(V4l2Test, TheDriversRoundedSizeIsWhatStreamsAndIsReported) {
    V4l2DoubleNode node;
    // Only 640x481 is offered, and with heightAlign 2 the driver rounds it to 480. Both the frames
    // and acceptedMode carry 480, the driver's value, not the requested 481.
    node.formats = {{V4L2_PIX_FMT_YUV420, {{640, 481, {30}}}}};
    node.heightAlign = 2;
    auto d = device(node);
    ASSERT_TRUE(d);
    select(d, 640, 481, 30);
    attach(d);
    ASSERT_TRUE(session->startRunning());
    ASSERT_TRUE(frames.waitFor(640, 480));
    EXPECT_EQ(d->acceptedMode(), (AcceptedCameraMode{640, 480, 30}));
}

TEST_F(V4l2Test, StartFailuresSayWhy) {
    struct Case {
        const char* name;
        std::function<void(V4l2Double&)> prepare;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"held by another application", [](V4l2Double& v) { v.setBusy("/dev/video0", true); },
         "The camera is in use by another application"},
        {"unplugged after listing", [](V4l2Double& v) { v.removeNode("/dev/video0"); }, "The camera was disconnected"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the driver and the session so that nothing carries over from the case
        // before. device() then registers a fresh webcam on the new driver.
        driver = std::make_shared<V4l2Double>();
        session = std::make_unique<CaptureSession>();
        auto d = device();
        ASSERT_TRUE(d);
        select(d, 640, 480, 30);
        attach(d);
        // prepare runs after attach, so the device was listed and configured before it turns busy
        // or disappears.
        c.prepare(*driver);
        EXPECT_FALSE(session->startRunning());
        EXPECT_FALSE(session->isRunning());
        EXPECT_EQ(session->lastError(), c.reason);
        // A failed start leaves no accepted mode.
        EXPECT_FALSE(d->acceptedMode());
    }
}

TEST_F(V4l2Test, AFailedRestartLeavesTheSessionStoppedWithTheReason) {
    auto d = device();
    ASSERT_TRUE(d);
    select(d, 1280, 720, 30);
    attach(d);
    ASSERT_TRUE(session->startRunning());
    ASSERT_TRUE(frames.waitFor(1280, 720));
    // Busy is set while the device streams. The restart for the new format runs into it, and the
    // session stops with the reason rather than staying in the old mode.
    driver->setBusy("/dev/video0", true);
    session->beginConfiguration();
    select(d, 1920, 1080, 30);
    session->commitConfiguration();
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->lastError(), "The camera is in use by another application");
}

TEST_F(V4l2Test, AnUnpluggedCameraEndsTheCaptureWithTheReason) {
    auto d = device();
    ASSERT_TRUE(d);
    select(d, 640, 480, 30);
    attach(d);
    ASSERT_TRUE(session->startRunning());
    ASSERT_TRUE(frames.waitFor(640, 480));
    // The removal mid-stream comes back through the error callback on the queue. The test waits
    // for that callback before it checks the session's state.
    driver->removeNode("/dev/video0");
    ASSERT_TRUE(frames.waitForError());
    EXPECT_EQ(frames.errors.front(), "The camera was disconnected");
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->lastError(), "The camera was disconnected");
    EXPECT_FALSE(d->acceptedMode());
}

TEST_F(V4l2Test, HotPlugUpdatesTheKeptListOneNodeAtATime) {
    using Action = VideoDeviceEvent::Action;
    driver->addNode(V4l2Double::webcam("/dev/video0", "usb-1"));
    auto monitor = std::make_shared<qvtest::FakeVideoDeviceMonitor>();
    auto backend = std::make_shared<V4l2CameraBackend>(driver, monitor);
    ASSERT_EQ(backend->devices().size(), 1u);
    const auto first = backend->devices().front();
    struct Step {
        const char* name;
        std::function<void()> driverChange;
        VideoDeviceEvent event;
        std::vector<std::string> ids;
    };
    // A copy of the second webcam cut to one size per pixel format. It is added again over video2
    // to stand for changed modes.
    auto smaller = V4l2Double::webcam("/dev/video2", "usb-2");
    smaller.formats.front().sizes.resize(1);
    smaller.formats.back().sizes.resize(1);
    const std::vector<Step> steps = {
        {"a second camera plugged in", [&] { driver->addNode(V4l2Double::webcam("/dev/video2", "usb-2")); },
         {Action::add, "/dev/video2"}, {"usb-1/Scripted camera", "usb-2/Scripted camera"}},
        {"a metadata node that is not a capture device", [&] { driver->addNode({"/dev/video3", "Meta", "usb-2", {}}); },
         {Action::add, "/dev/video3"}, {"usb-1/Scripted camera", "usb-2/Scripted camera"}},
        {"its modes changed", [&] { driver->addNode(smaller); }, {Action::change, "/dev/video2"},
         {"usb-1/Scripted camera", "usb-2/Scripted camera"}},
        {"the first one unplugged", [&] { driver->removeNode("/dev/video0"); }, {Action::remove, "/dev/video0"},
         {"usb-2/Scripted camera"}},
        {"a remove for a node never listed", [] {}, {Action::remove, "/dev/video9"}, {"usb-2/Scripted camera"}},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Opens are counted around each step, so each event may open only the node it names, and a
        // removal opens nothing.
        const auto opens = driver->opens();
        step.driverChange();
        monitor->emit(step.event);
        std::vector<std::string> ids;
        for (auto& d : backend->devices()) ids.push_back(d->uniqueID());
        EXPECT_EQ(ids, step.ids);
        // Only the node named by the event is opened; a removal opens nothing.
        EXPECT_EQ(driver->opens() - opens, step.event.action == Action::remove ? 0u : 1u);
    }
    // The front device is now the usb-2 camera, and its single format shows that the change event
    // read the cut-down modes.
    EXPECT_EQ(backend->devices().front()->formats().size(), 1u); // the changed modes were read
    // One full scan, the first listing. Every event after it updated the list one node at a time.
    EXPECT_EQ(backend->scanCount(), 1u);
    // None of the driver opens, the first scan included, ran on the test thread.
    EXPECT_EQ(driver->opensFrom(std::this_thread::get_id()), 0u);
    // The unchanged device object is kept across events.
    driver->addNode(V4l2Double::webcam("/dev/video0", "usb-1"));
    // The camera that returns after being unplugged is a new object, not the one held before.
    monitor->emit({Action::add, "/dev/video0"});
    EXPECT_NE(backend->devices().front(), first); // unplugged and back: a new device
    auto again = backend->devices().front();
    // A change event that leaves the modes as they were keeps the same object at the front.
    monitor->emit({Action::change, "/dev/video0"});
    EXPECT_EQ(backend->devices().front(), again);
}

TEST(VideoDeviceMonitorUdev, StartsOrSaysItCannotAndStopsCleanly) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto queue = std::make_shared<SerialQueue>("test.udev");
    auto monitor = VideoDeviceMonitor::udev();
    std::atomic<int> events{0};
    // When start fails, no udev socket is available and the test is skipped.
    if (!monitor->start(queue, [&](const VideoDeviceEvent&) { ++events; }))
        GTEST_SKIP() << "no udev netlink socket in this sandbox";
    // Each empty sync waits for all work already queued. The one after stop returns only once
    // nothing earlier still holds the queue.
    queue->sync([] {});
    monitor->stop();
    queue->sync([] {}); // nothing runs after stop
}

// On a machine with a camera, the same change of mode on the real device.
TEST(V4l2Kernel, RealCameraChangesModeWhileRunning) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto io = V4l2Io::kernel();
    // Skips unless some device streams and offers at least two sizes, so a change of size is
    // possible.
    if (io->nodes().empty()) GTEST_SKIP() << "no /dev/video device on this machine";
    auto backend = std::make_shared<V4l2CameraBackend>(io);
    auto devices = backend->devices();
    if (devices.empty()) GTEST_SKIP() << "/dev/video nodes exist but none is a streaming capture device";
    auto d = devices.front();
    auto formats = d->formats();
    if (formats.size() < 2) GTEST_SKIP() << "the camera offers a single size";
    auto queue = std::make_shared<SerialQueue>("test.v4l2.kernel");
    Frames frames;
    CaptureSession session;
    session.setVideoOrientation(VideoOrientation::landscapeRight);
    session.setVideoOutput(queue, [&](const CameraFramePtr& f) {
        std::lock_guard l(frames.m);
        frames.sizes.emplace_back(f->width, f->height);
        frames.cv.notify_all();
    });
    session.addInput(d);
    // Switches to the first listed format and then to the last, each at the top of its first rate
    // range. The first pass may find the session not running yet and start it.
    for (std::size_t i : {std::size_t(0), formats.size() - 1}) {
        const auto from = frames.count();
        session.beginConfiguration();
        d->setActiveFormat(i);
        d->setFrameRate(int(formats[i].frameRateRanges.front().maxFrameRate));
        session.commitConfiguration();
        if (!session.isRunning()) {
            ASSERT_TRUE(session.startRunning()) << session.lastError();
        }
        auto accepted = d->acceptedMode();
        ASSERT_TRUE(accepted);
        // Waits for the accepted size with its low bit cleared, so an odd 641 is awaited as 640.
        EXPECT_TRUE(frames.waitFor(accepted->width & ~1, accepted->height & ~1, from));
    }
    session.stopRunning();
}

} // namespace
