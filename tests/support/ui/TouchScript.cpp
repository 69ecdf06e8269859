/*
 * Drives a Window with scripted touches on the main loop's virtual clock. live_ holds the touches
 * that are down, keyed by id. Each action sets the phase of the touches it affects and then calls
 * send. send builds one event from every live touch, marking the untouched ones stationary,
 * dispatches it, and drops touches that ended or were cancelled. Time moves only through at and
 * wait, relative to start_, which is taken at construction.
 */
#include "tests/support/ui/TouchScript.hpp"

#include "platform/loop/MainLoop.hpp"

#include <algorithm>

namespace platform::testing {

TouchScript::TouchScript(Window& window) : window_(window), start_(MainLoop::main().clock().mediaTime()) {}

double TouchScript::now() const { return MainLoop::main().clock().mediaTime(); }

TouchScript& TouchScript::at(double t) {
    double target = start_ + t;
    // A time already passed leaves the clock unchanged. For example, with start 10 and now 10.2,
    // at(0.5) advances by 0.3.
    if (target > now()) MainLoop::main().advance(Seconds(target - now()));
    return *this;
}

TouchScript& TouchScript::wait(double seconds) {
    MainLoop::main().advance(Seconds(seconds));
    return *this;
}

void TouchScript::send(const std::vector<Id>& changed, const std::map<Id, std::vector<Touch>>& samples) {
    TouchEvent event(now());
    for (auto& [id, t] : live_) {
        if (std::find(changed.begin(), changed.end(), id) == changed.end()) {
            t->setPhase(TouchPhase::stationary);
        }
        // Every touch, stationary ones included, is stamped with the event time.
        t->setTimestamp(now());
        event.addTouch(t);
    }
    for (auto& [id, s] : samples) event.setCoalesced(id, s);
    window_.sendEvent(event);
    // Removal happens after dispatch, so an ended or cancelled touch appears in exactly one event.
    for (auto it = live_.begin(); it != live_.end();) {
        auto p = it->second->phase();
        if (p == TouchPhase::ended || p == TouchPhase::cancelled) it = live_.erase(it);
        else ++it;
    }
    // Work queued by handlers runs before the next scripted step.
    MainLoop::main().runPending();
}

TouchScript& TouchScript::down(Id id, Point p, TouchType type, double force) {
    auto t = std::make_shared<Touch>(id, &window_);
    t->setLocation(p);
    t->setType(type);
    if (type == TouchType::pencil || force > 0) t->setForce(force, 4.166);
    t->setPhase(TouchPhase::began);
    // Reusing a live id replaces that touch.
    live_[id] = t;
    send({id});
    return *this;
}

TouchScript& TouchScript::down(const std::vector<std::pair<Id, Point>>& fingers) {
    std::vector<Id> ids;
    for (auto& [id, p] : fingers) {
        auto t = std::make_shared<Touch>(id, &window_);
        t->setLocation(p);
        t->setPhase(TouchPhase::began);
        live_[id] = t;
        ids.push_back(id);
    }
    send(ids);
    return *this;
}

TouchScript& TouchScript::move(Id id, Point p, const std::vector<Point>& samples) {
    auto it = live_.find(id);
    // An unknown id sends no event.
    if (it == live_.end()) return *this;
    std::map<Id, std::vector<Touch>> coalesced;
    if (!samples.empty()) {
        // The copy walks through the samples, and p is appended last. For example, samples {a, b}
        // give {a, b, p}, so the final coalesced sample matches the touch's new location.
        Touch copy = *it->second;
        std::vector<Touch> list;
        for (Point s : samples) {
            copy.moveTo(s);
            copy.setPhase(TouchPhase::moved);
            list.push_back(copy);
        }
        copy.moveTo(p);
        list.push_back(copy);
        coalesced[id] = list;
    }
    it->second->moveTo(p);
    it->second->setPhase(TouchPhase::moved);
    send({id}, coalesced);
    return *this;
}

TouchScript& TouchScript::move(const std::vector<std::pair<Id, Point>>& fingers) {
    std::vector<Id> ids;
    for (auto& [id, p] : fingers) {
        auto it = live_.find(id);
        // Unknown ids are skipped. If none are known, an event is still sent with every live touch
        // stationary.
        if (it == live_.end()) continue;
        it->second->moveTo(p);
        it->second->setPhase(TouchPhase::moved);
        ids.push_back(id);
    }
    send(ids);
    return *this;
}

TouchScript& TouchScript::up(Id id) { return up(std::vector<Id>{id}); }

TouchScript& TouchScript::up(const std::vector<Id>& ids) {
    std::vector<Id> changed;
    for (Id id : ids) {
        auto it = live_.find(id);
        if (it == live_.end()) continue;
        // The finger lifts where it currently is.
        Point p = it->second->windowLocation();
        it->second->moveTo(p);
        it->second->setPhase(TouchPhase::ended);
        changed.push_back(id);
    }
    send(changed);
    return *this;
}

// Every live touch is cancelled, so live_ is empty after the send.
TouchScript& TouchScript::cancel() {
    std::vector<Id> ids;
    for (auto& [id, t] : live_) {
        t->setPhase(TouchPhase::cancelled);
        ids.push_back(id);
    }
    send(ids);
    return *this;
}

TouchScript& TouchScript::tap(Id id, Point p) { return down(id, p).up(id); }

TouchPtr TouchScript::touch(Id id) const {
    auto it = live_.find(id);
    // Returns nullptr once the touch has ended or been cancelled, since send erased it.
    return it == live_.end() ? nullptr : it->second;
}

} // namespace platform::testing
