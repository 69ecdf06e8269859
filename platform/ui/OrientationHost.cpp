/*
 * Works out the window size a mask asks for and keeps the program's current host in a file-level
 * pointer. The test host records each request, then completes it at once, fails it later on the
 * main loop, or drops it, as its behaviour says.
 */
#include "platform/ui/OrientationHost.hpp"

#include "platform/loop/MainLoop.hpp"

#include <utility>

namespace platform {

Size OrientationHost::orientedSize(Size size, InterfaceOrientationMask mask) {
    const bool wantPortrait = mask == InterfaceOrientationMask::portrait;
    const bool isPortrait = size.width < size.height;
    if (wantPortrait == isPortrait) return size;
    if (!wantPortrait && size.width == size.height) return size;
    // The shape is wrong for the mask, so width and height swap: 844 x 390 with the portrait mask
    // becomes 390 x 844.
    return {size.height, size.width};
}

namespace {
OrientationHost* currentHost = nullptr;
}

OrientationHost* OrientationHost::current() { return currentHost; }
void OrientationHost::setCurrent(OrientationHost* host) { currentHost = host; }

void FakeOrientationHost::requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)> onError) {
    requests.push_back(mask);
    switch (behaviour) {
    case Behaviour::complete:
        if (onComplete) onComplete(mask);
        break;
    case Behaviour::fail:
        // The error is posted, not called, so onError runs on a later turn of the main loop, after
        // this call has returned.
        MainLoop::main().post([onError = std::move(onError)] {
            if (onError) onError("the window cannot turn");
        });
        break;
    case Behaviour::ignore: break;
    }
}

} // namespace platform
