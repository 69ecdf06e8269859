// Any desktop platform text and any finger script through a window into the gesture engine, and
// the same text into the keyboard deck. Nothing may crash, every reported step stays within its
// clamp, and once every finger is gone nothing stays tracked or held.
//
// Input layout:
//   byte 0        platform text length L (mod 32), then L bytes of platform text
//   byte L+1      speed index (any value; the host clamps as the settings do)
//   then steps of 4 bytes: op, finger (low 3 bits), x, y
//     op % 5: 0 down, 1 move, 2 up, 3 cancel every finger, 4 wait (x * 4 ms)
//     x, y:   0..255 mapped over the window, whose surface covers the middle
#include "Quorvellan/input/RemoteKeyboardDeckView.hpp"
#include "Quorvellan/input/TrackpadGestureEngine.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {
using namespace platform;

struct CheckingSink : quorvellan::TrackpadGestureSink {
    double limit = 0;
    bool dragDown = false;
    static void check(bool ok) {
        if (!ok) std::abort();
    }
    void trackpadContactChanged(bool, int fingers, Point v) override {
        check(fingers >= 0 && std::isfinite(v.x) && std::isfinite(v.y));
    }
    // One step is at most the largest clamp (48) times the largest speed (1.4).
    void trackpadPointerMoved(Point d) override { check(std::hypot(d.x, d.y) <= 32 * 1.4 + 1e-6); }
    void trackpadScrolled(Point d) override { check(std::hypot(d.x, d.y) <= 48 * 1.4 + 1e-6); }
    void trackpadClicked(std::string_view b) override { check(b == "left" || b == "right"); }
    void trackpadDragButtonChanged(bool down) override {
        check(down != dragDown);
        dragDown = down;
    }
    void trackpadKeyChord(std::string_view key, const std::vector<std::string>&) override { check(!key.empty()); }
};

class Host : public View, public quorvellan::TrackpadGestureHost {
public:
    Host() : engine(*this, *this) {
        setMultipleTouchEnabled(true);
        surface = View::make();
        surface->setUserInteractionEnabled(false);
        surface->setFrame({60, 60, 400, 260});
        addSubview(surface);
        addGestureRecognizer(engine.fourFingerPanRecognizer());
    }
    const std::string& configuredDesktopPlatform() const override { return platform; }
    int inputSpeedIndex() const override { return speed; }
    const View* trackpadSurfaceView() const override { return surface.get(); }
    void touchesBegan(const TouchSet& t, const TouchEvent& e) override { engine.touchesBegan(t, &e); }
    void touchesMoved(const TouchSet& t, const TouchEvent& e) override { engine.touchesMoved(t, &e); }
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override { engine.touchesEnded(t, &e); }
    void touchesCancelled(const TouchSet& t, const TouchEvent& e) override { engine.touchesCancelled(t, &e); }
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override { return engine.gestureRecognizerShouldBegin(g); }
    std::string platform;
    int speed = 1;
    std::shared_ptr<View> surface;
    quorvellan::TrackpadGestureEngine engine;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // One loop and one deck for the whole run: installing loops keeps the old ones alive.
    static auto clock = [] {
        auto c = std::make_shared<VirtualClock>();
        MainLoop::installForTesting(c);
        return c;
    }();
    static auto deck = View::make<quorvellan::RemoteKeyboardDeckView>();
    auto window = View::make<Window>();
    window->setFrame({0, 0, 520, 380});
    auto host = View::make<Host>();
    host->setFrame({0, 0, 520, 380});
    window->addSubview(host);
    CheckingSink sink;
    host->engine.setSink(&sink);

    std::size_t i = 0;
    std::size_t len = std::min<std::size_t>(data[i++] % 32, size - 1);
    host->platform.assign(reinterpret_cast<const char*>(data + i), len);
    i += len;
    if (i < size) host->speed = data[i++] % 3;

    deck->configure(host->platform, true);
    CheckingSink::check(deck->platform() == "macos" || deck->platform() == "windows" || deck->platform() == "linux");

    std::map<int, TouchPtr> live;
    auto send = [&] {
        TouchEvent e(clock->mediaTime());
        for (auto& [id, t] : live) e.addTouch(t);
        window->sendEvent(e);
        for (auto it = live.begin(); it != live.end();) {
            auto p = it->second->phase();
            if (p == TouchPhase::ended || p == TouchPhase::cancelled) it = live.erase(it);
            else {
                it->second->setPhase(TouchPhase::stationary);
                ++it;
            }
        }
        MainLoop::main().runPending();
    };
    for (; i + 4 <= size; i += 4) {
        int op = data[i] % 5, id = data[i + 1] & 7;
        Point p{data[i + 2] * 520.0 / 255, data[i + 3] * 380.0 / 255};
        switch (op) {
        case 0:
            if (live.count(id)) break;
            live[id] = std::make_shared<Touch>(Touch::Id(id + 1), window.get());
            live[id]->setLocation(p);
            live[id]->setPhase(TouchPhase::began);
            send();
            break;
        case 1:
            if (!live.count(id)) break;
            live[id]->moveTo(p);
            live[id]->setPhase(TouchPhase::moved);
            send();
            break;
        case 2:
            if (!live.count(id)) break;
            live[id]->setPhase(TouchPhase::ended);
            send();
            break;
        case 3:
            if (live.empty()) break;
            for (auto& [k, t] : live) t->setPhase(TouchPhase::cancelled);
            send();
            break;
        case 4: MainLoop::main().advance(Seconds(data[i + 2] * 0.004)); break;
        }
    }
    for (auto& [k, t] : live) t->setPhase(TouchPhase::ended);
    if (!live.empty()) send();
    CheckingSink::check(host->engine.trackedTouchCount() == 0);
    CheckingSink::check(!host->engine.isDragButtonDown() && !sink.dragDown);
    return 0;
}
