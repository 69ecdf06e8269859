// Touch to client call: a ready-made one-finger move goes through Window::sendEvent, the event
// dispatcher, the host view's hook, the gesture engine and its sink, which makes a
// trackpadMove-shaped call (dx, dy, dt) on a client that does nothing. Measured in the same run:
// the engine alone (its hook called directly with the same event) and a bare call through the same
// sink type. Prints ns per event and both ratios to the bare call.
#include "Quorvellan/input/TrackpadGestureEngine.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"
#include "bench/support/BenchRun.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {
using namespace platform;
using quorvellan::TrackpadGestureEngine;

// The client's move as the controller will call it; kept out of line so the call is real.
struct NoopClient {
    [[gnu::noinline]] void trackpadMove(double dx, double dy, double dt) { benchmark::DoNotOptimize(dx + dy + dt); }
};

class ClientSink : public quorvellan::TrackpadGestureSink {
public:
    NoopClient client;
    void trackpadContactChanged(bool, int, Point) override {}
    void trackpadPointerMoved(Point d) override { client.trackpadMove(d.x, d.y, 1.0 / 120); }
    void trackpadScrolled(Point) override {}
    void trackpadClicked(std::string_view) override {}
    void trackpadDragButtonChanged(bool) override {}
    void trackpadKeyChord(std::string_view, const std::vector<std::string>&) override {}
};

class HostView : public View, public quorvellan::TrackpadGestureHost {
public:
    HostView() : engine(*this, *this) {
        setMultipleTouchEnabled(true);
        surface = View::make();
        surface->setUserInteractionEnabled(false);
        surface->setFrame({40, 40, 700, 400});
        addSubview(surface);
        addGestureRecognizer(engine.fourFingerPanRecognizer());
    }
    const std::string& configuredDesktopPlatform() const override { return platform; }
    int inputSpeedIndex() const override { return 1; }
    const View* trackpadSurfaceView() const override { return surface.get(); }
    void touchesBegan(const TouchSet& t, const TouchEvent& e) override { engine.touchesBegan(t, &e); }
    void touchesMoved(const TouchSet& t, const TouchEvent& e) override { engine.touchesMoved(t, &e); }
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override { engine.touchesEnded(t, &e); }
    void touchesCancelled(const TouchSet& t, const TouchEvent& e) override { engine.touchesCancelled(t, &e); }
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override { return engine.gestureRecognizerShouldBegin(g); }
    std::string platform = "macos";
    std::shared_ptr<View> surface;
    TrackpadGestureEngine engine;
};

// A window with one finger already moving the pointer.
struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<HostView> host;
    ClientSink sink;
    TouchPtr touch;
    Scene() {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        window = View::make<Window>();
        window->setFrame({0, 0, 800, 500});
        host = View::make<HostView>();
        host->setFrame({0, 0, 800, 500});
        window->addSubview(host);
        host->engine.setSink(&sink);
        touch = std::make_shared<Touch>(1, window.get());
        touch->setLocation({300, 200});
        touch->setPhase(TouchPhase::began);
        TouchEvent down(0);
        down.addTouch(touch);
        window->sendEvent(down);
        MainLoop::main().advance(Seconds(0.05));
        step(0);
    }
    // Moves the finger 2 pt right or left; the next event reuses the touch.
    TouchEvent step(int i) {
        touch->moveTo(touch->windowLocation() + Point{(i & 1) ? -2.0 : 2.0, 0});
        touch->setPhase(TouchPhase::moved);
        TouchEvent e(0);
        e.addTouch(touch);
        return e;
    }
};

void BM_TouchToClientCall(benchmark::State& state) {
    Scene s;
    int i = 0;
    for (auto _ : state) {
        TouchEvent e = s.step(i++);
        s.window->sendEvent(e);
    }
    if (s.host->engine.gestureMode() != quorvellan::TrackpadGestureMode::pointer) state.SkipWithError("not a pointer");
}
BENCHMARK(BM_TouchToClientCall);

void BM_EngineAlone(benchmark::State& state) {
    Scene s;
    TouchSet one{s.touch};
    int i = 0;
    for (auto _ : state) {
        TouchEvent e = s.step(i++);
        s.host->engine.touchesMoved(one, &e);
    }
}
BENCHMARK(BM_EngineAlone);

void BM_BareSinkCall(benchmark::State& state) {
    ClientSink sink;
    quorvellan::TrackpadGestureSink* through = &sink;
    benchmark::DoNotOptimize(through);
    int i = 0;
    for (auto _ : state) through->trackpadPointerMoved({(i++ & 1) ? -2.0 : 2.0, 0});
}
BENCHMARK(BM_BareSinkCall);

// Collects ns per iteration of each benchmark and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs)
            if (r.iterations > 0) ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double path = ns_["BM_TouchToClientCall"], engine = ns_["BM_EngineAlone"], bare = ns_["BM_BareSinkCall"];
        std::printf("\ntouch to client call: %.1f ns per event (aim: under 10000)\n", path);
        std::printf("engine alone:         %.1f ns per event\n", engine);
        std::printf("bare sink call:       %.2f ns per call\n", bare);
        if (bare > 0) std::printf("ratios to the bare call: whole path %.1fx, engine alone %.1fx\n", path / bare, engine / bare);
    }

private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return qvbench::run(argc, argv, &reporter);
}
