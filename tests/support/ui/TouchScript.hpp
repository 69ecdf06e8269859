#pragma once
// Scripted touches for tests: fingers go down, move (with in-between samples) and lift at times
// on the main loop's virtual clock, each step sent through the window as one event carrying every
// live touch, as the platform does.
#include "platform/ui/Touch.hpp"
#include "platform/ui/Window.hpp"

#include <map>
#include <utility>
#include <vector>

namespace platform::testing {

class TouchScript {
public:
    using Id = Touch::Id;
    explicit TouchScript(Window& window);

    // Moves the virtual clock to t seconds after the script started (never backwards).
    TouchScript& at(double t);
    TouchScript& wait(double seconds);

    TouchScript& down(Id id, Point p, TouchType type = TouchType::direct, double force = 0);
    TouchScript& down(const std::vector<std::pair<Id, Point>>& fingers);
    // Moves a finger to p through the given samples (coalesced in the same event).
    TouchScript& move(Id id, Point p, const std::vector<Point>& samples = {});
    TouchScript& move(const std::vector<std::pair<Id, Point>>& fingers);
    TouchScript& up(Id id);
    TouchScript& up(const std::vector<Id>& ids);
    // The system takes every live touch away (an incoming call, say).
    TouchScript& cancel();

    // Convenience: down and up at the same place.
    TouchScript& tap(Id id, Point p);
    TouchPtr touch(Id id) const;
    std::size_t liveCount() const { return live_.size(); }

private:
    void send(const std::vector<Id>& changed, const std::map<Id, std::vector<Touch>>& samples = {});
    double now() const;
    Window& window_;
    double start_;
    std::map<Id, TouchPtr> live_;
};

} // namespace platform::testing
