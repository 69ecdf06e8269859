#pragma once
// Turning the interface: a request to make the window's shape match a set of allowed orientations.
// A host that can turn swaps its width and height and runs the window's size transition (whose end
// is the end of the turn); one that cannot reports an error through onError, on the main loop. A
// request whose shape already matches does nothing.
#include "platform/ui/Screen.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform {

class OrientationHost {
public:
    virtual ~OrientationHost() = default;
    virtual void requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)> onError) = 0;

    // The size a window of `size` takes for the mask: portrait alone wants width < height, every
    // other mask width >= height (a square counts as landscape).
    static Size orientedSize(Size size, InterfaceOrientationMask mask);

    // The program's window host, when it has one (set by the program around its run; not owned).
    static OrientationHost* current();
    static void setCurrent(OrientationHost* host);
};

// A host for tests: records requests and completes, fails or ignores them as told.
class FakeOrientationHost final : public OrientationHost {
public:
    enum class Behaviour { complete, fail, ignore };
    Behaviour behaviour = Behaviour::ignore;
    std::function<void(InterfaceOrientationMask)> onComplete; // called for `complete`
    std::vector<InterfaceOrientationMask> requests;
    void requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)> onError) override;
};

} // namespace platform
