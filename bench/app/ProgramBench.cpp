// The whole program at frame rate: the production wiring (real main controller, dashboard, overlays
// and session client) run by the program's own frame loop, headless and in a window under Xvfb, as a
// phone and as a tablet, against the test desktop and a fast-input lane on loopback. Each figure is
// measured in a child process of its own (fresh temporary XDG folders, ephemeral ports), once on a
// quiet machine and once with two cores kept busy, and printed beside its aim:
//   settled screen (pairing panel, dashboard, demo): CPU seconds per second (aim <= 0.02), layout
//     passes and drawings per idle display frame (aim 0);
//   touch -> datagram on the wire, median / p99, against the bare lane send in the same run
//     (aim <= 1 / 2 display frames);
//   page swipe: frames presented per second while the pager settles (aim >= 55; window only);
//   main-screen layout pass re-applying every constant vs touching none (real dashboard, install
//     marker set; aim <= 1.2x); the 60-row nearby list rebuilt (aim: within one display frame,
//     <= 16.7 ms) and, beside it, re-rendered reusing its rows;
//   second screen 1080p60 and 720p30 over the cable: pictures presented / access units sent (aim
//     >= 0.95 with main free), none gated; camera audio over the cable: microphone packets at the
//     desktop / made (aim >= 0.995), speaker underruns (aim 0). These two come from the media
//     benchmarks beside this one (the real session client and engines on the cable link with the
//     test desktop), run as children and read back.
#include "bench/app/TabletScreen.hpp"
#include "tests/platform/foundation/TempDir.hpp"
#include "tests/support/ProgramRun.hpp"
#include "tests/support/desktop/TestDesktop.hpp"
#include "tests/support/desktop/UdpTestDesktop.hpp"
#include "tests/support/session/CableClient.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/input/TrackpadOverlayView.hpp"
#include "Quorvellan/input/TrackpadSettings.hpp"
#include "Quorvellan/links/SecureSession.hpp"
#include "Quorvellan/program/ProductionWiring.hpp"
#include "Quorvellan/program/Program.hpp"
#include "Quorvellan/session/KeychainStore.hpp"

#include "platform/ui/LayoutEngine.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"

#include <SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace platform;
using SteadyClock = std::chrono::steady_clock;
using quorvellan::MainViewController;
using qvtest::TestDesktop;

// The token the test desktop is told to accept; paired scenarios and the layout screen store this
// same value in the keychain, so the program's hello is accepted.
constexpr const char* kToken = "bench-token";
// One display frame at 60 Hz, about 16.67 ms. Settled figures divide elapsed time by it, and the
// table uses it to turn touch latency into frames.
constexpr double kFrame = 1.0 / 60;
// The fast-lane session id, key and nonce prefix are each used twice. measureTouch sends them to
// the program in transport.ready, and WireLane decodes them to open what the program sends, so
// both sides must use the same three values.
const char* kSessionId = "EBESExQVFhcYGRobHB0eHw==";
const char* kKey = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dw=";
const char* kPrefix = "obLD1A==";

// Seconds since the steady clock's own epoch, so only differences mean anything. Every timestamp
// in this process comes from this clock on every thread, so they compare directly.
double seconds(SteadyClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
double now() { return seconds(SteadyClock::now()); }

// User plus system CPU time of the whole process, every thread included: the driver's polling, the
// lane thread and the program's own. Settled figures therefore carry that measuring overhead too.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Nearest-rank percentile on a sorted copy: index ceil(p*n)-1, clamped to the last element. With
// 120 samples, p=0.5 picks index 59 (the 60th smallest) and p=0.99 picks index 118
// (ceil(118.8)-1). With one sample, either picks it. An empty list gives NaN, which the table
// prints as n/a.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size())) - 1));
    return v[i];
}

// The desktop's end of the fast-input lane on a thread of its own: it opens and acknowledges what
// arrives (as the test desktop does) and stamps each move datagram with its arrival time.
class WireLane {
public:
    using udp = boost::asio::ip::udp;
    // Binding port 0 on loopback takes an ephemeral port; port() reads it back for the program.
    // socket_ is declared after io_, so the context exists when the socket is built.
    WireLane() : socket_(io_, udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        // The decoded values are dereferenced directly. The session must be set before the first
        // receive is armed, because the handler opens every datagram with it.
        session_ = testdesktop::Session{*crypto::base64Decode(kSessionId), *crypto::base64Decode(kKey),
                                        *crypto::base64Decode(kPrefix)};
        receive();
        // The io_context runs on a thread of its own, so receiving and acknowledging never wait on
        // the program's main loop.
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stopping the context ends run() on the lane thread. Joining before the members are destroyed
    // keeps the handler from touching a destroyed socket or buffer.
    ~WireLane() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }
    // Returns a copy taken under the lock, since the lane thread appends while the driver reads.
    std::vector<double> moves() const {
        std::lock_guard lock(mutex_);
        return moves_;
    }
    std::size_t opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // Waits for the first move after `after` (seconds on the steady clock); its arrival time.
    std::optional<double> moveAfter(double after, double timeout) const {
        std::unique_lock lock(mutex_);
        std::optional<double> found;
        // wait_for checks the predicate before it first sleeps, so a move already recorded at or
        // after `after` is returned at once. Each notify from the handler rescans the whole list.
        // The first match in list order is the earliest arrival, because the handler appends in
        // arrival order. On timeout, found stays empty and the caller drops that sample.
        cv_.wait_for(lock, std::chrono::duration<double>(timeout), [&] {
            for (double t : moves_)
                if (t >= after) return (found = t), true;
            return false;
        });
        return found;
    }

private:
    // Each completed receive re-arms itself at the end, whether or not its datagram opened, so one
    // bad datagram does not stop the lane. A receive error returns without re-arming, which ends
    // listening.
    void receive() {
        socket_.async_receive_from(boost::asio::buffer(buf_), from_, [this](const boost::system::error_code& ec, std::size_t n) {
            if (ec) return;
            // Stamped before the datagram is opened, so the arrival time excludes this side's own
            // decryption and acknowledgement work.
            const double arrived = now();
            testdesktop::Bytes d(buf_.begin(), buf_.begin() + std::ptrdiff_t(n));
            // Datagrams that fail to open are neither counted nor acknowledged.
            if (auto o = testdesktop::open(d, session_)) {
                {
                    std::lock_guard lock(mutex_);
                    ++opened_;
                    // Only moves are timed; other kinds still count in opened_ and are still
                    // acknowledged.
                    if (o->kind == std::uint8_t(quorvellan::TrackpadEventKind::move)) moves_.push_back(arrived);
                }
                // Notifies after releasing the lock, so a waiting moveAfter can take the mutex at
                // once.
                cv_.notify_all();
                testdesktop::Bytes ack;
                // The acknowledgement is chosen by the datagram's magic. A magic with no case here
                // leaves ack empty, and nothing is sent back.
                if (o->magic == "QVT2") ack = {'Q', 'V', 'T', 'A'};
                if (o->magic == "QVT3")
                    ack = o->kind == 8 ? testdesktop::gcmAck("QVG3", *session_, o->seq, true)
                                       : testdesktop::gcmAck("QVA3", *session_, o->seq, false);
                if (o->magic == "QVT4") ack = testdesktop::hmacAck("QVA4", *session_, o->seq);
                // send_to is synchronous and replies to from_, the sender endpoint that
                // async_receive_from filled in.
                if (!ack.empty()) socket_.send_to(boost::asio::buffer(ack), from_);
            }
            receive();
        });
    }
    boost::asio::io_context io_;
    udp::socket socket_;
    udp::endpoint from_;
    std::array<std::uint8_t, 2048> buf_{};
    // An optional, so the session can be assigned in the constructor body after the socket is
    // bound.
    std::optional<testdesktop::Session> session_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    // Arrival times in arrival order, never cleared. The touch loop and the bare loop both search
    // the full history and rely on `after` to skip older entries.
    std::vector<double> moves_;
    std::size_t opened_ = 0;
    std::thread thread_;
};

// ---- one scenario, in a child process: the program runs on this (main) thread, a driver beside it ----

struct Scenario {
    std::string name; // settled-pairing, settled-dashboard, settled-demo, touch, swipe, layout
    std::string device = "phone";
    // True runs the program in a real SDL window under Xvfb; false passes --headless.
    bool window = false;
};

// Every figure leaves a child as one "RESULT key=value" line on stdout; child() in the parent
// reads only lines of this shape.
void result(const std::string& key, double value) { std::printf("RESULT %s=%.6g\n", key.c_str(), value); }

template <typename T>
T onMain(const std::function<T()>& fn) {
    // The lambda writes into out by reference, so this relies on syncOnMain returning only after
    // fn has run on the main thread. T must be default-constructible.
    T out{};
    MainLoop::main().syncOnMain([&] { out = fn(); });
    return out;
}

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Polls every 10 ms until the timeout passes, then checks once more, so a condition that turns
// true right at the deadline still succeeds.
bool waitUntil(const std::function<bool()>& pred, double timeout) {
    const double end = now() + timeout;
    while (now() < end) {
        if (pred()) return true;
        sleepFor(0.01); // polling the program from outside, as a person watching it would
    }
    return pred();
}

// Touches as the user's finger gives them: through SDL's event queue in a window (the mouse), into
// the window directly on main when headless.
class Finger {
public:
    // w_ is the program's window and is used only in work posted to main.
    Finger(bool window, Window* w) : window_(window), w_(w) {}
    void down(Point p) { send(0, p); }
    void move(Point p) { send(1, p); }
    void up(Point p) { send(2, p); }

private:
    // Phase 0 is down, 1 is move and 2 is up. In a window, the touch becomes an SDL mouse event
    // pushed onto SDL's queue, so it takes the same route as real input. Motion carries the
    // left-button mask so it reads as a drag.
    void send(int phase, Point p) {
        if (window_) {
            SDL_Event e{};
            if (phase == 1) {
                e.type = SDL_MOUSEMOTION;
                e.motion.which = 0;
                e.motion.state = SDL_BUTTON_LMASK;
                e.motion.x = int(p.x);
                e.motion.y = int(p.y);
            } else {
                e.type = phase == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.which = 0;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.x = int(p.x);
                e.button.y = int(p.y);
            }
            SDL_PushEvent(&e);
            return;
        }
        // Headless, each phase is posted to main and played through a TouchScript on the window as
        // touch id 1. Posting keeps phases in order. The lambda captures this, so the Finger has
        // to outlive the work it posts.
        MainLoop::main().post([this, phase, p] {
            if (!script_) script_ = std::make_unique<testing::TouchScript>(*w_);
            if (phase == 0) script_->down(1, p);
            if (phase == 1) script_->move(1, p);
            if (phase == 2) script_->up(1);
        });
    }
    bool window_;
    Window* w_; // used on main only
    // Made on first use, on main, so it is built and used on that thread only.
    std::unique_ptr<testing::TouchScript> script_;
};

// Takes the window through a callback because the driver holds the controller, not the window.
void measureSettled(const std::function<Window*()>& window) {
    sleepFor(3.0); // start-up, the first state, the entrance animations and the first clock tick
    // Figures are differences between two samples taken 4 s apart. At 60 Hz that is 240 frames, so
    // 2 layout passes give about 0.0083 per frame, and 0.06 CPU seconds gives 0.015 CPU s/s.
    const double t0 = now(), cpu0 = processCpuSeconds();
    // The layout pass count is read on main; renderCount is read directly from this thread.
    const auto passes0 = onMain<std::uint64_t>([&] { return window()->layoutPassCount(); });
    const auto renders0 = ViewRenderer::renderCount();
    sleepFor(4.0);
    const double t1 = now(), cpu1 = processCpuSeconds();
    const auto passes1 = onMain<std::uint64_t>([&] { return window()->layoutPassCount(); });
    const auto renders1 = ViewRenderer::renderCount();
    const double frames = (t1 - t0) / kFrame;
    result("cpu_per_second", (cpu1 - cpu0) / (t1 - t0));
    result("layout_per_frame", double(passes1 - passes0) / frames);
    result("renders_per_frame", double(renders1 - renders0) / frames);
}

void measureTouch(bool window, TestDesktop& desktop, WireLane& lane, const std::shared_ptr<MainViewController>& c) {
    // Announces the fast lane to the program with the credentials WireLane opens with and the
    // lane's loopback port, so the program's datagrams come to this process.
    desktop.sendText(std::string(R"({"type":"transport.ready","fastLane":{"sessionId":")") + kSessionId +
                     R"(","key":")" + kKey + R"(","noncePrefix":")" + kPrefix + R"(","port":)" +
                     std::to_string(lane.port()) + "}}");
    // Switches to trackpad mode. The one-second sleep gives the program time to act on the lane
    // message and the mode change before the start point is read.
    MainLoop::main().syncOnMain([&] { c->activateInputMode(quorvellan::TrackpadInputMode::trackpad); });
    sleepFor(1.0);
    // The touch starts 30% across and half-way down the trackpad surface, converted out of the
    // surface's coordinates with a null target, which is the form the Finger sends.
    const Point start = onMain<Point>([&] {
        auto* overlay = dynamic_cast<quorvellan::TrackpadOverlayView*>(c->environment().surfaces.trackpad->view().get());
        const auto& s = overlay->surfaceView();
        return s->convertPointTo({s->bounds().width() * 0.3, s->bounds().height() * 0.5}, nullptr);
    });
    Window* w = onMain<Window*>([&] { return c->view()->window(); });
    Finger finger(window, w);
    // The down and the 0.2 s pause come before timing starts, so every timed move is a plain drag
    // step.
    finger.down(start);
    sleepFor(0.2);
    // Moves at uneven times, so they fall on every phase of the display frame.
    std::vector<double> touch, bare;
    Point p = start;
    for (int i = 0; i < 120; ++i) {
        // Gaps run from 35 ms to about 46.1 ms in seven steps (35 + 13*k/7 ms for k = 0..6), so
        // successive moves land at different offsets within the 16.7 ms frame.
        sleepFor(0.035 + 0.013 * (i % 7) / 7.0);
        // Moves two pixels right for 20 moves, then left for 20, repeating, so the finger stays
        // within 40 px of the start across all 120 moves.
        p = {p.x + (i % 40 < 20 ? 2 : -2), p.y};
        // Stamped before the move is handed over, so the latency includes SDL's queue or the post
        // to main. Each move waits up to 1 s for a datagram; a move with none is left out, and
        // touch_samples reports how many counted.
        const double t = now();
        finger.move(p);
        if (auto arrived = lane.moveAfter(t, 1.0)) touch.push_back(*arrived - t);
    }
    finger.up(p);
    sleepFor(0.3);
    // The bare lane send: the client asked for a move on main, straight to the wire.
    for (int i = 0; i < 120; ++i) {
        sleepFor(0.035 + 0.013 * (i % 7) / 7.0);
        const double t = now();
        // Calls the client's trackpadMove on main directly, skipping the touch path, so its
        // latency is the floor the touch figure is compared against.
        MainLoop::main().post([c] { c->client()->trackpadMove(1, 0, kFrame); });
        if (auto arrived = lane.moveAfter(t, 1.0)) bare.push_back(*arrived - t);
    }
    result("touch_samples", double(touch.size()));
    result("touch_median_ms", percentile(touch, 0.5) * 1000);
    result("touch_p99_ms", percentile(touch, 0.99) * 1000);
    result("bare_median_ms", percentile(bare, 0.5) * 1000);
    result("bare_p99_ms", percentile(bare, 0.99) * 1000);
}

void measureSwipe(bool window, const std::shared_ptr<MainViewController>& c) {
    // Gives the program two seconds after connecting before the first swipe.
    sleepFor(2.0);
    Window* w = onMain<Window*>([&] { return c->view()->window(); });
    const Size size = onMain<Size>([&] { return w->bounds().size; });
    auto offset = [&] { return onMain<double>([&] { return c->pager()->contentOffset().x; }); };
    std::vector<double> rates;
    // Four swipes in alternating directions. Even ones start at 75% of the width and move left,
    // odd ones start at 25% and move right, so the pager goes forward and back.
    for (int swipe = 0; swipe < 4; ++swipe) {
        Finger finger(window, w);
        const bool forward = swipe % 2 == 0;
        const double y = size.height * 0.5;
        double x = forward ? size.width * 0.75 : size.width * 0.25;
        finger.down({x, y});
        // A quick flick: 10 samples over about 120 ms.
        for (int i = 0; i < 10; ++i) {
            sleepFor(0.012);
            // Ten steps of 4% of the width each: forward swipes go from 75% to 35% across,
            // backward ones from 25% to 65%.
            x += (forward ? -1 : 1) * size.width * 0.04;
            finger.move({x, y});
        }
        sleepFor(0.012);
        const double released = now();
        // The render count is taken just before release, so only drawings from the release on are
        // counted.
        const auto renders0 = ViewRenderer::renderCount();
        finger.up({x, y});
        // The settle ends when the offset stops moving.
        double last = offset(), lastChange = now();
        std::uint64_t rendersAtLastChange = ViewRenderer::renderCount();
        while (now() - lastChange < 0.25 && now() - released < 3) {
            sleepFor(0.004);
            const double o = offset();
            if (o != last) {
                last = o;
                lastChange = now();
                // Renders are counted only up to the last movement, so the still 250 ms tail does
                // not dilute the rate.
                rendersAtLastChange = ViewRenderer::renderCount();
            }
        }
        const double duration = lastChange - released;
        // The rate is drawings from release to last movement divided by that time: 30 renders in
        // 0.5 s gives 60. Settles of 50 ms or less are left out, swipe_settles reports how many
        // remained, and the reported figure is their median.
        if (duration > 0.05) rates.push_back(double(rendersAtLastChange - renders0) / duration);
        sleepFor(0.5);
    }
    result("swipe_settles", double(rates.size()));
    result("swipe_fps", rates.empty() ? NAN : percentile(rates, 0.5));
}

int runScenario(const Scenario& s) {
    // The desktop accepts only kToken and answers a hello with a fixed snapshot: no profiles, an
    // active id, and music unavailable.
    TestDesktop desktop;
    desktop.setAcceptedToken(kToken);
    desktop.setSnapshotOnHello(
        R"({"type":"state.snapshot","state":{"profiles":[],"activeProfileId":"p","music":{"isAvailable":false,"isPlaying":false}}})");
    desktop.start();
    WireLane lane;
    // Pairing-panel and demo runs start unpaired. Dashboard, touch and swipe runs start with token
    // and server stored, and the driver waits for CONNECTED.
    const bool paired = s.name != "settled-pairing" && s.name != "settled-demo";
    auto& defaults = Defaults::standard();
    // Both flags are set in every run, before the program starts and reads the defaults.
    defaults.setBool(MainViewController::installPairingMarkerKey, true);
    defaults.setBool(quorvellan::TrackpadOverlayView::kGuideCompletedKey, true);
    if (paired) {
        quorvellan::KeychainStore::shared().set(kToken, MainViewController::tokenKey);
        quorvellan::KeychainStore::shared().set(desktop.baseUrl(), MainViewController::serverKey);
    }

    // Uses the production wiring as it is, except that makeMainController is wrapped to hand the
    // controller to the driver thread under m as it is created.
    auto wiring = quorvellan::program::productionWiring();
    std::mutex m;
    std::shared_ptr<MainViewController> controller;
    auto make = wiring.makeMainController;
    wiring.makeMainController = [&](const LaunchEnvironment& launch) {
        auto c = make(launch);
        std::lock_guard lock(m);
        controller = std::dynamic_pointer_cast<MainViewController>(c);
        return c;
    };
    std::vector<std::string> args = {"--device", s.device};
    if (!s.window) args.push_back("--headless");
    std::vector<std::string> env;
    // Passes the child's whole environment to the program, including the XDG folders and resource
    // directory the parent set.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const auto launch = LaunchEnvironment(args, env);

    std::atomic<bool> failed{false};
    // The driver waits up to 20 s each for the controller, its window and, when paired, the
    // CONNECTED status. Any timeout marks the run failed without measuring.
    std::thread driver([&] {
        std::shared_ptr<MainViewController> c;
        waitUntil([&] {
            std::lock_guard lock(m);
            return (c = controller) != nullptr;
        }, 20);
        // c is captured by reference and is only called after the waits have set it.
        auto window = [&] { return c->view()->window(); };
        if (!c || !waitUntil([&] { return onMain<bool>([&] { return c->view()->window() != nullptr; }); }, 20)) {
            failed = true;
        } else if (paired && !waitUntil([&] { return onMain<bool>([&] { return c->connectionStatus() == "CONNECTED"; }); }, 20)) {
            std::fprintf(stderr, "the program did not connect to the test desktop\n");
            failed = true;
        } else {
            if (s.name == "settled-demo") MainLoop::main().syncOnMain([&] { c->enterDemoMode(); });
            if (s.name.rfind("settled-", 0) == 0) measureSettled(window);
            if (s.name == "touch") measureTouch(s.window, desktop, lane, c);
            if (s.name == "swipe") measureSwipe(s.window, c);
        }
        // Flushes stdout before signalling, so the RESULT lines are out first. A SIGTERM to its
        // own process is how the driver ends the run, whatever the outcome.
        std::fflush(stdout);
        ::kill(::getpid(), SIGTERM);
    });
    // The program's own output goes to a discarded string stream, so stdout carries only the
    // measuring code's lines for child() to parse; errors still reach stderr.
    std::ostringstream quiet;
    // Runs the program on this, the main, thread until the driver's signal ends it.
    const int status = quorvellan::program::runProgram(launch, wiring, {quiet, std::cerr});
    driver.join();
    {
        std::lock_guard lock(m);
        // Drops the stored controller under the same mutex the wrapped factory used.
        controller.reset();
    }
    // A failed wait reports 1 even when the program itself exited 0.
    return failed ? 1 : status;
}

// ---- the layout figures, in a child too: the real dashboard on an offscreen host ----

int runLayout(const std::string& device) {
    // The phone and tablet offscreen configurations differ in size, scale, insets, idiom and frame
    // rate. "tablet" picks the first; any other device picks the phone.
    const bool tablet = device == "tablet";
    const OffscreenHostConfig config =
        tablet ? OffscreenHostConfig{{1180, 820}, 2.0, {24, 0, 20, 0}, UserInterfaceIdiom::pad, 120, Color::black()}
               : OffscreenHostConfig{{844, 390}, 3.0, {0, 47, 21, 47}, UserInterfaceIdiom::phone, 60, Color::black()};
    {
        // This block is scoped so its screen is torn down before the list measurements build their
        // own.
        qvbench::TabletScreen screen;
        screen.keychain.set(kToken, MainViewController::tokenKey);
        screen.defaults->setBool(MainViewController::installPairingMarkerKey, true);
        screen.show(true, config);
        // With a stored token and the install marker set, the dashboard is expected. A hidden
        // pager fails the child rather than timing another screen.
        if (screen.controller->pager()->isHidden()) {
            std::fprintf(stderr, "the dashboard is not shown\n");
            return 1;
        }
        // One pass marks the controller's view as needing layout, then has the window lay out at
        // once.
        auto pass = [&] {
            screen.controller->view()->setNeedsLayout();
            screen.host->window()->layoutIfNeeded();
        };
        // Runs 300 untimed passes before timing starts.
        for (int i = 0; i < 300; ++i) pass();
        double reapplying = 0, none = 0;
        // Both kinds of pass are run in each of 1500 iterations, so changes in machine load hit
        // both alike. The ratio is total time re-applying over total time touching none: 120 us
        // against 100 us gives 1.2.
        for (int i = 0; i < 1500; ++i) {
            screen.controller->setAppliesLayoutConstants(true);
            const double t0 = now();
            pass();
            const double t1 = now();
            screen.controller->setAppliesLayoutConstants(false);
            pass();
            none += now() - t1;
            reapplying += t1 - t0;
        }
        // Leaves the controller re-applying, as each iteration set it before its timed pass.
        screen.controller->setAppliesLayoutConstants(true);
        result("layout_reapply_us", reapplying / 1500 * 1e6);
        result("layout_none_us", none / 1500 * 1e6);
        result("layout_ratio", reapplying / none);
    }
    // The nearby list at 30, 60 and 120 rows: the 60-row figures are the table's, the other two
    // show how a rebuild grows with the list.
    for (const int rows : {30, 60, 120}) {
        qvbench::TabletScreen screen;
        // Unlike the dashboard block, no token is stored here.
        screen.defaults->setBool(MainViewController::installPairingMarkerKey, true);
        screen.show(true, config);
        std::vector<quorvellan::NearbyDesktop> list[2];
        for (int i = 0; i < rows; ++i) {
            const auto address = *Url::parse("http://10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2) + ":4177");
            list[0].push_back({"desk-" + std::to_string(i), "Desk " + std::to_string(100 + i), address, {address}});
        }
        // A refresh that keeps the rows but changes what they show: every desktop's name differs
        // between the two lists, so the reusing render writes every row's text and lays them out.
        list[1] = list[0];
        for (auto& d : list[1]) d.name += " (renamed)";
        // A render is timed from the call through running pending main-loop work and a forced
        // layout, so deferred updates fall inside the figure.
        auto render = [&](int which, bool rebuild) {
            const double t0 = now();
            screen.controller->renderNearbyDesktops(list[which], rebuild);
            MainLoop::main().runPending();
            screen.host->window()->layoutIfNeeded();
            return now() - t0;
        };
        // Six untimed renders without rebuild, alternating the two lists.
        for (int i = 0; i < 6; ++i) render(i % 2, false);
        double reuse = 0, rebuild = 0;
        // counters is a live reference into the window's solver. Copying it before each rebuild
        // lets only the rebuild's constraint additions, removals and pivots be summed.
        const platform::LinearSolver::Counters& counters = screen.host->window()->layoutEngine()->solverCounters();
        platform::LinearSolver::Counters rebuilt{};
        // Each iteration times a reuse render of one list, then a rebuild with the other, so every
        // render changes the names shown. Ten of each are averaged.
        for (int i = 0; i < 10; ++i) {
            reuse += render(i % 2, false);
            const platform::LinearSolver::Counters before = counters;
            rebuild += render((i + 1) % 2, true);
            rebuilt.added += counters.added - before.added;
            rebuilt.removed += counters.removed - before.removed;
            rebuilt.pivots += counters.pivots - before.pivots;
        }
        // For 30 and 120 rows, only rebuild time is reported, under suffixed keys. The 60-row list
        // alone reports solver counts and reuse time, and its rebuild goes under the unsuffixed
        // key the table reads.
        if (rows != 60) {
            result("list_rebuild_ms_" + std::to_string(rows), rebuild / 10 * 1000);
            continue;
        }
        result("list_rebuild_added", double(rebuilt.added) / 10);
        result("list_rebuild_removed", double(rebuilt.removed) / 10);
        result("list_rebuild_pivots", double(rebuilt.pivots) / 10);
        result("list_reuse_ms", reuse / 10 * 1000);
        result("list_rebuild_ms", rebuild / 10 * 1000);
    }
    return 0;
}

// ---- the parent: runs every scenario in a child and prints the table ----

struct Row {
    // Figures keyed by their RESULT name. A figure the child never printed is absent and shows as
    // n/a.
    std::map<std::string, double> values;
    bool ok = false;
    std::string error;
};

// Runs this same binary as one scenario child in a fresh temporary home and collects its RESULT
// lines and exit status.
Row child(const std::string& self, const Scenario& s) {
    testsupport::TempDir home;
    qvtest::ProgramRun run;
    run.program = self;
    run.args = {"--scenario=" + s.name, "--device=" + s.device};
    run.home = home.path();
    // Cache and runtime folders point into the temporary home, so no state carries over between
    // children. The resource directory comes from the build-time source path.
    run.extraEnv = {"XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                    "XDG_RUNTIME_DIR=" + home.path().string(),
                    std::string("QV_RESOURCE_DIR=") + QV_SOURCE_DIR + "/resources"};
    if (s.window) {
        // xvfb-run -a picks a free display number, so window children do not collide with another
        // X server.
        run.prefix = {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x1200x24"};
        run.args.push_back("--window");
    }
    // Each scenario child is given 120 s.
    run.limit = std::chrono::seconds(120);
    const auto r = qvtest::runProgram(run);
    Row row;
    row.ok = r.status == 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("RESULT ", 0) != 0) continue;
        const auto eq = line.find('=');
        // The key runs from after the 7-character "RESULT " up to the '=', and the value follows
        // it: "RESULT touch_p99_ms=12.5" stores 12.5 under touch_p99_ms. Values are read even from
        // a failed child, so partial figures still print.
        row.values[line.substr(7, eq - 7)] = std::atof(line.c_str() + eq + 1);
    }
    // Keeps only the first 300 characters of stderr for the error line.
    if (!row.ok) row.error = "exit " + std::to_string(r.status) + ": " + r.err.substr(0, 300);
    return row;
}


// NaN, from a missing figure or an empty sample list, prints as n/a; any other value prints as
// fixed-point with the given number of digits.
std::string fmt(double v, int precision = 3) {
    if (std::isnan(v)) return "n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", precision, v);
    return b;
}

// One of the media benchmarks in a child: each case's counters by its name, read from the JSON report.
std::map<std::string, std::map<std::string, double>> mediaBench(const std::string& program, const std::string& filter,
                                                                 std::string& error) {
    // Each media benchmark runs in its own temporary home. Google Benchmark's filter and output
    // flags write that run's report there as JSON.
    testsupport::TempDir home;
    qvtest::ProgramRun run;
    run.program = program;
    const auto report = home.path() / "report.json";
    run.args = {"--benchmark_filter=" + filter, "--benchmark_out=" + report.string(), "--benchmark_out_format=json"};
    run.home = home.path();
    run.extraEnv = {"XDG_CACHE_HOME=" + (home.path() / "cache").string(), "XDG_RUNTIME_DIR=" + home.path().string()};
    run.limit = std::chrono::seconds(300);
    const auto r = qvtest::runProgram(run);
    if (r.status != 0) error = "exit " + std::to_string(r.status) + ": " + r.err.substr(0, 300);
    std::map<std::string, std::map<std::string, double>> cases;
    // Flat enough to read by hand: each case opens with its "name"; its counters follow as numbers.
    std::map<std::string, double>* current = nullptr;
    // Each line's first quoted string is the key, and the text after the next colon is its value.
    // A "name" line opens the case named between the value's first and last quotes. Later lines
    // with unquoted values go into that case through atof, which stops at the trailing comma.
    std::istringstream lines(testsupport::readText(report));
    for (std::string line; std::getline(lines, line);) {
        const auto q1 = line.find('"'), q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        const auto colon = q2 == std::string::npos ? q2 : line.find(':', q2);
        // Lines without a quoted key followed by a colon, such as lone braces, are skipped.
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(q1 + 1, q2 - q1 - 1);
        std::string value = line.substr(colon + 1);
        if (key == "name") {
            const auto v1 = value.find('"'), v2 = value.rfind('"');
            // Two cases with the same name share one map, with the later values overwriting.
            current = v1 < v2 ? &cases[value.substr(v1 + 1, v2 - v1 - 1)] : nullptr;
        } else if (current && value.find('"') == std::string::npos) {
            (*current)[key] = std::atof(value.c_str());
        }
    }
    return cases;
}

int mediaRows(bool busy) {
    int failures = 0;
    // The cores setting picks which benchmark instances run: "0" for the quiet pass and "2" for
    // the busy one. It is matched in both the filter and the case names.
    const std::string cores = busy ? "2" : "0";
    // Returns the key from the first case whose name begins with prefix and has that key, or NaN
    // when none does. Matching by prefix allows suffixes after the given name.
    auto counter = [](const std::map<std::string, std::map<std::string, double>>& cases, const std::string& prefix,
                      const char* key) {
        for (const auto& [name, values] : cases)
            if (name.rfind(prefix, 0) == 0)
                if (auto it = values.find(key); it != values.end()) return it->second;
        return double(NAN);
    };
    std::string error;
    const auto video = mediaBench(QV_SECOND_SCREEN_BENCH, "BM_SecondScreenCable.*/busy_cores:" + cores + "/", error);
    // A non-empty error counts one failure, but the rows are still printed, with n/a where figures
    // are missing.
    if (!error.empty()) ++failures, std::printf("second screen: %s\n", error.c_str());
    // Prints four rows: both streams, each with main free and with main stalled. Only the free
    // rows show the 0.95 aim.
    for (const char* stream : {"1080p60", "720p30"})
        for (const char* stalls : {"0", "1"}) {
            const std::string name = std::string("BM_SecondScreenCable") + stream + "/busy_cores:" + cores + "/main_stalls:" + stalls;
            std::printf("second screen %-7s over the cable, main %s: presented / sent %s%s, decoded / sent %s, gated %s "
                        "(aim none)\n",
                        stream, *stalls == '0' ? "free            " : "busy 50 of 200 ms",
                        fmt(counter(video, name, "presented_per_sent"), 3).c_str(), *stalls == '0' ? " (aim >= 0.95)" : "",
                        fmt(counter(video, name, "decoded_per_sent"), 3).c_str(), fmt(counter(video, name, "gated"), 0).c_str());
        }
    // Cleared so the audio run's failure is judged on its own.
    error.clear();
    const auto audio = mediaBench(QV_CAMERA_AUDIO_BENCH, "BM_CameraAudioOverCable/busy_cores:" + cores + "/", error);
    if (!error.empty()) ++failures, std::printf("camera audio: %s\n", error.c_str());
    const std::string name = "BM_CameraAudioOverCable/busy_cores:" + cores;
    std::printf("camera audio over the cable: microphone at the desktop / made %s (aim >= 0.995) of %s; speaker "
                "underruns %s (aim 0), trimmed samples %s\n",
                fmt(counter(audio, name, "mic_at_desktop_per_made"), 4).c_str(), fmt(counter(audio, name, "mic_made"), 0).c_str(),
                fmt(counter(audio, name, "speaker_underruns"), 0).c_str(),
                fmt(counter(audio, name, "speaker_trimmed_samples"), 0).c_str());
    std::fflush(stdout);
    return failures;
}

// Each pass runs 20 children. Per device, that is one layout child; three settled screens and a
// touch child headless; and the same four plus a swipe child in a window. That makes 40 over both
// passes, besides the four media benchmark runs.
int parent(const std::string& self) {
    int failures = 0;
    for (const bool busy : {false, true}) {
        std::printf("\n==== %s ====\n", busy ? "two cores busy" : "quiet machine");
        std::fflush(stdout);
        // The media benchmarks keep their own two cores busy.
        failures += mediaRows(busy);
        // The load is created after the media rows, so it does not add to the media benchmarks'
        // own. It lasts until the end of the pass; the quiet pass makes it with 0 cores.
        auto load = std::make_unique<qvtest::BusyCores>(busy ? 2 : 0);
        for (const std::string device : {"phone", "tablet"}) {
            // The layout child always runs headless, on the offscreen host.
            const Row layout = child(self, {"layout", device, false});
            if (!layout.ok) ++failures, std::printf("%s layout: %s\n", device.c_str(), layout.error.c_str());
            // Looks up one figure; a figure the child never printed reads as NaN.
            auto v = [](const Row& r, const char* k) {
                auto it = r.values.find(k);
                return it == r.values.end() ? NAN : it->second;
            };
            std::printf("%-6s main-screen layout pass, every constant re-applied vs none: %s us vs %s us = %sx (aim <= 1.2)\n",
                        device.c_str(), fmt(v(layout, "layout_reapply_us"), 1).c_str(),
                        fmt(v(layout, "layout_none_us"), 1).c_str(), fmt(v(layout, "layout_ratio"), 2).c_str());
            std::printf(
                "%-6s 60-row nearby list rebuild %s ms (aim <= %s, one display frame); re-render %s ms\n",
                device.c_str(), fmt(v(layout, "list_rebuild_ms"), 2).c_str(), fmt(kFrame * 1000, 1).c_str(),
                fmt(v(layout, "list_reuse_ms"), 2).c_str());
            // Rows double from 60 to 120, so a ratio of 2 means rebuild time grows in step with
            // the list length.
            std::printf("%-6s nearby list rebuild by length: 30 rows %s ms, 60 rows %s ms, 120 rows %s ms (120 vs 60: %sx; "
                        "2 is linear)\n",
                        device.c_str(), fmt(v(layout, "list_rebuild_ms_30"), 2).c_str(), fmt(v(layout, "list_rebuild_ms"), 2).c_str(),
                        fmt(v(layout, "list_rebuild_ms_120"), 2).c_str(),
                        fmt(v(layout, "list_rebuild_ms_120") / v(layout, "list_rebuild_ms"), 2).c_str());
            for (const bool window : {false, true}) {
                const std::string where = device + (window ? " window  " : " headless");
                for (const char* screen : {"settled-pairing", "settled-dashboard", "settled-demo"}) {
                    const Row r = child(self, {screen, device, window});
                    if (!r.ok) ++failures, std::printf("%s %s: %s\n", where.c_str(), screen, r.error.c_str());
                    // screen + 8 skips the 8-character "settled-" prefix, printing for example
                    // "dashboard".
                    std::printf("%s %-18s CPU s/s %s (aim <= 0.02), layout passes/idle frame %s (aim 0), "
                                "drawings/idle frame %s\n",
                                where.c_str(), screen + 8, fmt(v(r, "cpu_per_second"), 4).c_str(),
                                fmt(v(r, "layout_per_frame"), 3).c_str(), fmt(v(r, "renders_per_frame"), 3).c_str());
                }
                const Row t = child(self, {"touch", device, window});
                if (!t.ok) ++failures, std::printf("%s touch: %s\n", where.c_str(), t.error.c_str());
                // Dividing milliseconds by one frame in milliseconds, about 16.67, turns latency
                // into frames: 20 ms is 1.2 frames.
                std::printf("%s touch -> datagram median %s ms / p99 %s ms (%s / %s frames; aim <= 1 / 2) over %s moves; "
                            "bare lane send %s ms / %s ms\n",
                            where.c_str(), fmt(v(t, "touch_median_ms"), 2).c_str(), fmt(v(t, "touch_p99_ms"), 2).c_str(),
                            fmt(v(t, "touch_median_ms") / (kFrame * 1000), 2).c_str(),
                            fmt(v(t, "touch_p99_ms") / (kFrame * 1000), 2).c_str(), fmt(v(t, "touch_samples"), 0).c_str(),
                            fmt(v(t, "bare_median_ms"), 2).c_str(), fmt(v(t, "bare_p99_ms"), 2).c_str());
                // Swipe is measured only in a window.
                if (window) {
                    const Row sw = child(self, {"swipe", device, window});
                    if (!sw.ok) ++failures, std::printf("%s swipe: %s\n", where.c_str(), sw.error.c_str());
                    std::printf("%s page swipe: %s frames presented a second while settling (aim >= 55) over %s swipes\n",
                                where.c_str(), fmt(v(sw, "swipe_fps"), 1).c_str(), fmt(v(sw, "swipe_settles"), 0).c_str());
                }
                std::fflush(stdout);
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

// With --scenario= the process is a child: --device= and --window fill in the scenario, "layout"
// goes to runLayout, and every other name goes to runScenario. Without it, the process runs the
// whole table as the parent.
int main(int argc, char** argv) {
    Scenario s;
    bool isChild = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The prefixes are 11 characters for "--scenario=" and 9 for "--device=".
        if (a.rfind("--scenario=", 0) == 0) s.name = a.substr(11), isChild = true;
        if (a.rfind("--device=", 0) == 0) s.device = a.substr(9);
        if (a == "--window") s.window = true;
    }
    if (!isChild) {
        // ctest passes benchmark options; this program takes none.
        std::error_code ec;
        // Reads its own executable path from /proc/self/exe, so every child is this same binary.
        return parent(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    }
    if (s.name == "layout") return runLayout(s.device);
    return runScenario(s);
}
