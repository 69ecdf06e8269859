#include "platform/device/Pasteboard.hpp"

namespace platform {

namespace {
std::shared_ptr<Pasteboard>& slot() {
    static std::shared_ptr<Pasteboard> p = std::make_shared<MemoryPasteboard>();
    return p;
}
} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() { return slot(); }
void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> p) { slot() = p ? std::move(p) : std::make_shared<MemoryPasteboard>(); }

} // namespace platform
